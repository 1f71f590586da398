#pragma once

#include <QString>

#include <optional>

namespace carvelo {

class WindowsDesktopPreferences;

// One switch of the preferences dialog as it should be shown.
struct DesktopPreferenceSwitch {
  bool checked = false;
  bool enabled = false;
  QString subtitle;
};

struct WindowsDesktopSettingsView {
  DesktopPreferenceSwitch startMinimized;
  DesktopPreferenceSwitch closeToTray;
  DesktopPreferenceSwitch loginStartup;
  std::optional<QString> errorText;
  bool recheckEnabled = false;
};

// The switch rules: every switch is off while no status is known and
// disabled while a call runs.
WindowsDesktopSettingsView windowsDesktopSettingsView(const WindowsDesktopPreferences& preferences);

}  // namespace carvelo
