/*
 * Creates a top-level window, routes its messages to the object behind it and keeps child view and
 * title bar in step with it. CreateTopLevelWindow hands the object to CreateWindowExW,
 * WindowProcedure stores it in the window at WM_NCCREATE, and later messages reach the virtual
 * HandleWindowMessage through it. Destruction may start from the object or from WM_DESTROY; both
 * meet in DestroyWindowAndClass, which is entered again on the way. The window class is shared by
 * the objects counted in liveWindows, and neither the count nor classRegistered has a lock.
 */
#include "win/win32_window.h"

#include "portable/window_rules.h"

#include <dwmapi.h>

// mingw-w64 10's dwmapi.h predates the attribute.
#ifndef DWMWA_USE_IMMERSIVE_DARK_MODE
#define DWMWA_USE_IMMERSIVE_DARK_MODE 20
#endif

namespace carvelo::host {
namespace {

// Counts Win32Window objects, not windows: an object counts even before its window is created.
int liveWindows = 0;
bool classRegistered = false;

void SetDarkTitleBarWithDwm(HWND window, bool dark) {
  const BOOL value = dark ? TRUE : FALSE;
  DwmSetWindowAttribute(window, DWMWA_USE_IMMERSIVE_DARK_MODE, &value, sizeof(value));
}

DarkTitleBarSetter& TitleBarSetter() {
  static DarkTitleBarSetter setter = SetDarkTitleBarWithDwm;
  return setter;
}

void EnableNonClientScaling(HWND window) {
  // Only on systems that have it; looked up by name.
  const HMODULE user32 = LoadLibraryW(L"User32.dll");
  if (user32 == nullptr) return;
  using EnableFunction = BOOL(WINAPI*)(HWND);
  const auto enable =
      reinterpret_cast<EnableFunction>(reinterpret_cast<void*>(GetProcAddress(user32, "EnableNonClientDpiScaling")));
  if (enable != nullptr) enable(window);
  // Balances the LoadLibraryW above, which raised the module's reference count.
  FreeLibrary(user32);
}

}  // namespace

void SetDarkTitleBarSetter(DarkTitleBarSetter setter) {
  // An empty setter is never stored, since calling an empty std::function throws.
  TitleBarSetter() = setter ? std::move(setter) : DarkTitleBarSetter(SetDarkTitleBarWithDwm);
}

std::optional<DWORD> ReadAppsUseLightTheme() {
  DWORD value = 0;
  DWORD size = sizeof(value);
  // RRF_RT_REG_DWORD makes a value of another type fail like a missing one.
  if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                   L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return value;
}

void ApplySystemTheme(HWND window) {
  const auto light = ReadAppsUseLightTheme();
  if (!light) return;
  // A stored 0 means dark, so 0 passes true and 1 passes false.
  TitleBarSetter()(window, *light == 0);
}

Win32Window::Win32Window(UiEngine& engine) : engine_(engine) { ++liveWindows; }

// The count drops first so that the last object sees 0 and unregisters the class. With two
// objects, the first leaves 1 and the class stays; the second leaves 0.
Win32Window::~Win32Window() {
  --liveWindows;
  DestroyWindowAndClass();
}

bool Win32Window::CreateTopLevelWindow(const std::wstring& title, POINT origin, SIZE size) {
  // An object holds at most one window, so an earlier one is destroyed first.
  DestroyWindowAndClass();
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  if (!classRegistered) {
    WNDCLASSW windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = WindowProcedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(101));
    windowClass.lpszClassName = kClassName;
    // A failed registration is not reported here; CreateWindowExW then fails, and the next call
    // tries to register again.
    if (RegisterClassW(&windowClass) != 0) classRegistered = true;
  }
  const HMONITOR monitor = MonitorFromPoint(origin, MONITOR_DEFAULTTONEAREST);
  const WindowRect scaled = ScaleToDpi(
      {static_cast<int>(origin.x), static_cast<int>(origin.y), static_cast<int>(size.cx), static_cast<int>(size.cy)},
      engine_.MonitorDpi(monitor));
  // WindowProcedure runs before this call returns and sets window_, so OnWindowCreated can already
  // use GetHandle().
  const HWND window = CreateWindowExW(0, kClassName, title.c_str(), WS_OVERLAPPEDWINDOW, scaled.x, scaled.y,
                                      scaled.width, scaled.height, nullptr, nullptr, instance, this);
  if (window == nullptr) return false;
  ApplySystemTheme(window);
  return OnWindowCreated();
}

// OnWindowDestroyed comes first, while the handle is still valid. window_ is cleared before
// DestroyWindow because that call sends WM_DESTROY, which enters this method again; the inner pass
// finds null and does not destroy twice.
void Win32Window::DestroyWindowAndClass() {
  OnWindowDestroyed();
  if (window_ != nullptr) {
    const HWND window = window_;
    window_ = nullptr;
    DestroyWindow(window);
  }
  if (liveWindows == 0 && classRegistered) {
    // Refused while a window of the class is still being destroyed; the
    // caller that destroyed it retries.
    if (UnregisterClassW(kClassName, GetModuleHandleW(nullptr))) classRegistered = false;
  }
}

void Win32Window::SetChildView(HWND child) {
  // Without a window the child is only remembered, not given a parent or a size.
  child_ = child;
  if (child == nullptr || window_ == nullptr) return;
  SetParent(child, window_);
  RECT client{};
  GetClientRect(window_, &client);
  MoveWindow(child, client.left, client.top, client.right - client.left, client.bottom - client.top, TRUE);
  SetFocus(child);
}

// The result is ShowWindow's, which tells whether the window was visible before; a first show that
// succeeds returns false.
bool Win32Window::ShowNormal() { return window_ != nullptr && ShowWindow(window_, SW_SHOWNORMAL); }

LRESULT Win32Window::HandleWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DESTROY:
      // Covers a destruction that did not start in DestroyWindowAndClass: the handle is dying, so
      // it must not be destroyed again.
      window_ = nullptr;
      DestroyWindowAndClass();
      if (quitOnClose_) PostQuitMessage(0);
      return 0;
    case WM_SIZE:
      if (child_ != nullptr) {
        RECT client{};
        GetClientRect(window, &client);
        MoveWindow(child_, client.left, client.top, client.right - client.left, client.bottom - client.top, TRUE);
      }
      return 0;
    case WM_ACTIVATE:
      if (child_ != nullptr) SetFocus(child_);
      return 0;
    case WM_DPICHANGED: {
      // Windows suggests a rectangle already scaled to the new DPI. The resize brings a WM_SIZE,
      // which fits the child.
      const auto* suggested = reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_DWMCOLORIZATIONCOLORCHANGED:
      ApplySystemTheme(window);
      return 0;
    default:
      break;
  }
  // window_ is null for messages that arrive after WM_DESTROY, such as WM_NCDESTROY, so the
  // message's own handle is used.
  return DefWindowProcW(window_ != nullptr ? window_ : window, message, wParam, lParam);
}

LRESULT CALLBACK Win32Window::WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    auto* self = static_cast<Win32Window*>(create->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    // Has to be called while WM_NCCREATE is being handled for the title bar and frame to scale.
    EnableNonClientScaling(window);
    self->window_ = window;
    return DefWindowProcW(window, message, wParam, lParam);
  }
  auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Messages sent before WM_NCCREATE, such as WM_GETMINMAXINFO, find no object yet and get the
  // default handling.
  if (self != nullptr) return self->HandleWindowMessage(window, message, wParam, lParam);
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace carvelo::host
