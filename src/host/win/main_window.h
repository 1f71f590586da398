#pragma once

#include "portable/exit_agreement.h"
#include "portable/windows_integration.h"
#include "win/ui_engine.h"
#include "win/win32_window.h"
#include "win/win_host_platform.h"

#include <memory>

namespace carvelo::host {

inline constexpr UINT kTrayCallbackMessage = WM_APP + 41;
inline constexpr UINT kForegroundRecheckMessage = WM_APP + 42;

enum TrayCommand : UINT { kTrayOpen = 1, kTrayMinimize = 2, kTrayExit = 3 };

// The main window: the engine's view, the notification-area icon, the
// desktop-integration object, close to tray, the application's agreement
// before quitting and the foreground re-check.
class MainWindow : public Win32Window {
 public:
  MainWindow(UiEngine& engine, EngineProject project);
  ~MainWindow() override;

  WindowsIntegration* Integration() const { return integration_.get(); }
  bool IsTrayIconPresent() const { return trayIconWindow_ != nullptr; }
  bool ExitRequested() const { return exitRequested_; }
  bool RestoredByUser() const { return restoredByUser_; }
  UINT TaskbarCreatedMessage() const { return taskbarCreatedMessage_; }

 protected:
  LRESULT HandleWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
  bool OnWindowCreated() override;
  void OnWindowDestroyed() override;

 private:
  void ShowOnFirstFrame();
  void AddTrayIcon();
  void RemoveTrayIcon();
  void RestoreByUser();
  void ShowTrayMenu();
  void HandleTrayCallback(LPARAM lParam);
  // True when the close may go on; otherwise the application is asked first.
  bool MayQuit();

  std::unique_ptr<WinHostPlatform> platform_;
  std::unique_ptr<WindowsIntegration> integration_;
  std::unique_ptr<ExitAgreement> exitAgreement_;
  bool exitRequested_ = false;
  bool restoredByUser_ = false;
  HWND trayIconWindow_ = nullptr;
  UINT taskbarCreatedMessage_ = 0;
  EngineProject project_;
  std::unique_ptr<EngineViewController> viewController_;
};

}  // namespace carvelo::host
