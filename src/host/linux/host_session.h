#pragma once

#include "portable/host_messenger.h"

#include <QString>

#include <memory>
#include <string>
#include <vector>

namespace carvelo::host {

class MainWindow;

// One run of the host: the messenger, the window and the embedder handed to
// the application. The messenger and the embedder outlive the window.
class HostSession {
 public:
  HostSession(std::vector<std::string> entryArguments, std::string dataPath, std::string executablePath);
  ~HostSession();
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  // Runs the application into the window's view and shows the window; false
  // when the application did not start.
  bool Start(CarveloAppRunFunction run);

  MainWindow& Window() const { return *window_; }

 private:
  HostMessenger messenger_;
  std::vector<std::string> arguments_;
  std::vector<const char*> argv_;
  std::string dataPath_;
  CarveloEmbedder embedder_{};
  std::unique_ptr<MainWindow> window_;
};

// Loads "data/libapp.so" beside the program, starts it and runs the main
// loop; 1 when the application cannot be started. Needs a QApplication.
int RunHostProgram(const std::vector<std::string>& entryArguments);

// Reports a start-up failure on standard error and, on a real display, in a
// message box.
void ReportStartupFailure(const QString& sentence);

}  // namespace carvelo::host
