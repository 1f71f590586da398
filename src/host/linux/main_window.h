#pragma once

#include "channel/binary_messenger.h"
#include "portable/exit_agreement.h"
#include "portable/window_rules.h"

#include <QWidget>

#include <memory>
#include <string>

namespace carvelo::host {

class LinuxHostPlatform;
class TrayIcon;
class WindowsIntegration;

// The top-level window: the view the application fills, the tray icon, the
// integration object, close-to-tray, start-minimised and the foreground
// re-check after activation, show/hide and restore/minimise.
class MainWindow : public QWidget {
 public:
  MainWindow(BinaryMessenger& messenger, std::string executablePath);
  ~MainWindow() override;

  QWidget* View() const { return view_; }
  WindowsIntegration* Integration() const { return integration_.get(); }
  TrayIcon* Tray() const { return tray_.get(); }

  // Shows the window once the application's first root is in place; the
  // tray icon joins then.
  void ShowOnFirstFrame();
  // Restores on the user's behalf (tray click, balloon, menu).
  void RestoreByUser();
  // "Exit CARVELO": the next close really closes.
  void RequestExit();
  void SetQuitOnClose(bool quitOnClose) { quitOnClose_ = quitOnClose; }
  bool ExitRequested() const { return exitRequested_; }
  bool RestoredByUser() const { return restoredByUser_; }

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void AfterWindowMessage(WindowMessage message, SizeKind size = SizeKind::other);
  // Moves and, if need be, shrinks the window so that all of it, frame
  // included, lies in the free area of the screen it is on.
  void FitOnScreen();
  void OnSessionEnding();

  QWidget* view_ = nullptr;
  std::unique_ptr<TrayIcon> tray_;
  std::unique_ptr<LinuxHostPlatform> platform_;
  std::unique_ptr<WindowsIntegration> integration_;
  ExitAgreement exitAgreement_;
  bool exitRequested_ = false;
  bool restoredByUser_ = false;
  bool quitOnClose_ = false;
  bool trayAdded_ = false;
  // Set from the first show until the window manager has framed the window.
  bool fitWhenFramed_ = false;
};

}  // namespace carvelo::host
