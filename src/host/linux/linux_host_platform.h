#pragma once

#include "portable/native_host_platform.h"

#include <string>

class QWidget;

namespace carvelo::host {

class TrayIcon;

// The host platform on a Linux desktop.
//
// - Known folders: the XDG data home (local application data) and
//   "<XDG config home>/autostart" (the Startup folder); both created if missing.
// - Start-up entry: "carvelo.desktop" there, an XDG autostart entry whose Exec
//   is this program alone. Its approval value reads as "disabled" (3) when
//   the session switched it off (Hidden=true or X-GNOME-Autostart-enabled=false)
//   and as absent otherwise. Paths compare exactly: Linux names are case-sensitive.
// - Policies: Linux desktops have no notification policy values; none is read.
// - Shell state: "accepts" when the tray can show messages, else the query
//   counts as failed ("unknown").
class LinuxHostPlatform final : public NativeHostPlatform {
 public:
  // `window` and `tray` may be null (no window, no icon).
  LinuxHostPlatform(QWidget* window, TrayIcon* tray, std::string executablePath);
};

}  // namespace carvelo::host
