#pragma once

#include "portable/native_host_platform.h"

#include <windows.h>

#include <functional>

namespace carvelo::host {

inline constexpr UINT kTrayIconId = 1;

// The host platform on Windows, in plain Win32.
//
// - Known folders: FOLDERID_LocalAppData and FOLDERID_Startup, created if missing.
// - Files are opened with FILE_FLAG_OPEN_REPARSE_POINT and refused when they
//   are reparse points; the lock is "state.lock" held open without sharing.
// - The start-up entry is the shell link "CARVELO.lnk"; its target compares
//   with this program's path ordinally, ignoring case.
// - Shell links need COM on the calling thread (apartment-threaded).
class WinHostPlatform final : public NativeHostPlatform {
 public:
  // `window` is the main window (it may be null); `isTrayIconPresent` answers
  // whether the notification-area icon of `window` (id kTrayIconId) is present.
  WinHostPlatform(HWND window, std::function<bool()> isTrayIconPresent);
};

}  // namespace carvelo::host
