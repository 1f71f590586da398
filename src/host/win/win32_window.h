#pragma once

#include "win/ui_engine.h"

#include <windows.h>

#include <functional>
#include <string>

namespace carvelo::host {

// Sets or clears the dark title bar (the DWM attribute 20).
using DarkTitleBarSetter = std::function<void(HWND window, bool dark)>;
// Replaces how the title bar is set (for tests; an empty setter restores DWM).
void SetDarkTitleBarSetter(DarkTitleBarSetter setter);

// The app theme of the current user: `AppsUseLightTheme`, if it can be read.
std::optional<DWORD> ReadAppsUseLightTheme();
// Dark title bar when the app theme is dark, light when it is light; an
// unreadable setting changes nothing.
void ApplySystemTheme(HWND window);

// One top-level window with per-monitor DPI scaling, a title bar that follows
// the app theme and one child view filling the client area.
class Win32Window {
 public:
  explicit Win32Window(UiEngine& engine);
  virtual ~Win32Window();
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  // Creates the window at the logical place and size scaled to the DPI of
  // the nearest monitor, then runs OnWindowCreated.
  bool CreateTopLevelWindow(const std::wstring& title, POINT origin, SIZE size);
  void DestroyWindowAndClass();
  void SetChildView(HWND child);
  bool ShowNormal();
  void SetQuitOnClose(bool quitOnClose) { quitOnClose_ = quitOnClose; }
  HWND GetHandle() const { return window_; }

  static constexpr const wchar_t* kClassName = L"CARVELO_HOST_WINDOW";

 protected:
  virtual LRESULT HandleWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  virtual bool OnWindowCreated() { return true; }
  virtual void OnWindowDestroyed() {}

  UiEngine& Engine() const { return engine_; }
  HWND ChildContent() const { return child_; }

 private:
  static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  UiEngine& engine_;
  bool quitOnClose_ = false;
  HWND window_ = nullptr;
  HWND child_ = nullptr;
};

}  // namespace carvelo::host
