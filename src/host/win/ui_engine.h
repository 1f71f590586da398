#pragma once

#include "channel/binary_messenger.h"

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace carvelo::host {

// What the engine runs: paths relative to the program's folder and the
// entry arguments.
struct EngineProject {
  std::wstring assetsPath;
  std::wstring icuDataPath;
  std::wstring aotLibraryPath;
  std::vector<std::string> entryArguments;
};

// The project for the folder "data" beside the program.
EngineProject ProjectForDataFolder(std::vector<std::string> entryArguments);

// One view of the UI engine, as the host uses it.
class EngineViewController {
 public:
  virtual ~EngineViewController() = default;
  virtual bool HasEngine() const = 0;
  // The view's window, parented into the host window; null without a view.
  virtual HWND ViewWindow() const = 0;
  virtual BinaryMessenger& Messenger() = 0;
  // Registers the host's plugins with the engine's registrar.
  virtual void RegisterHostPlugins() = 0;
  // Called once, at the next frame the engine draws.
  virtual void SetNextFrameCallback(std::function<void()> callback) = 0;
  virtual void ForceRedraw() = 0;
  // The engine's hook for the top-level window's messages; a value when it
  // handled the message.
  virtual std::optional<LRESULT> HandleTopLevelWindowMessage(HWND window, UINT message, WPARAM wParam,
                                                             LPARAM lParam) = 0;
  virtual void ReloadSystemFonts() = 0;
};

// The UI engine's embedding library.
class UiEngine {
 public:
  virtual ~UiEngine() = default;
  virtual std::unique_ptr<EngineViewController> CreateViewController(int width, int height,
                                                                     const EngineProject& project) = 0;
  virtual UINT MonitorDpi(HMONITOR monitor) = 0;
  // After the standard streams were pointed at a new console.
  virtual void ResyncOutputStreams() = 0;
};

}  // namespace carvelo::host
