/*
 * Computes what the desktop settings show from the current WindowsDesktopPreferences, without
 * touching widgets or changing state. For each switch it derives a checked state, an enabled state
 * and a subtitle. A missing status gives unchecked, disabled switches, and a running request
 * disables them while their checked state stays. The startup subtitle has its own function because
 * it depends on several host states tested in order.
 */
#include "features/settings/desktop_preferences_view.h"

#include "core/formatting/host_wording.h"
#include "features/settings/desktop_preferences.h"

namespace carvelo {
namespace {

// The first matching case wins, so the order matters: otherInstallation and unavailable are
// reported whether or not a shortcut is configured, while disabled counts only together with
// startupConfigured.
QString startupSubtitle(const std::optional<WindowsDesktopStatus>& status) {
  if (!status) return QStringLiteral("Checking current-user startup shortcut\u2026");
  if (status->startupOsState == QLatin1String("otherInstallation")) {
    return QStringLiteral(
        "A CARVELO startup shortcut exists for another target or cannot be verified. This "
        "installation will not overwrite or delete it.");
  }
  if (status->startupOsState == QLatin1String("unavailable")) {
    return hostWording(
        QStringLiteral("Windows startup-folder access could not be verified. No login execution is promised."),
        QStringLiteral("Desktop startup-folder access could not be verified. No login execution is promised."));
  }
  if (status->startupConfigured && status->startupOsState == QLatin1String("disabled")) {
    return hostWording(QStringLiteral("Shortcut exists, but Windows reports startup disabled. Review Windows "
                                      "Startup Apps. CARVELO will not override that choice."),
                       QStringLiteral("Shortcut exists, but the desktop reports startup disabled. CARVELO will "
                                      "not override that choice."));
  }
  // Reached for a configured shortcut in a state that none of the tests above caught.
  if (status->startupConfigured) {
    return hostWording(QStringLiteral("Startup shortcut exists. Windows approval and actual login execution cannot be "
                                      "verified; review Windows Startup Apps. Does not sign you in or open a workspace "
                                      "automatically."),
                       QStringLiteral("Startup shortcut exists. Desktop approval and actual login execution cannot be "
                                      "verified. Does not sign you in or open a workspace automatically."));
  }
  // Also the answer for the state disabled when no shortcut is configured.
  return hostWording(QStringLiteral("Off. Creates a shortcut for this Windows user only; no administrator rights. "
                                    "Applies across CARVELO accounts on this device."),
                     QStringLiteral("Off. Creates a shortcut for this desktop user only; no administrator rights. "
                                    "Applies across CARVELO accounts on this device."));
}

}  // namespace

WindowsDesktopSettingsView windowsDesktopSettingsView(const WindowsDesktopPreferences& preferences) {
  const std::optional<WindowsDesktopStatus>& status = preferences.status();
  const bool idle = !preferences.busy();
  // Each access to a status member in this function is guarded by known, since dereferencing the
  // empty optional is undefined.
  const bool known = status.has_value();
  WindowsDesktopSettingsView view;

  view.startMinimized.checked = known && status->startMinimized;
  // With a known status, no request running and launchPreferencesAvailable false, this is true &&
  // true && false, so the switch is disabled and the subtitle below says why.
  view.startMinimized.enabled = idle && known && status->launchPreferencesAvailable;
  // With no status yet the usual text is shown; the unavailable text needs a host answer that says
  // so.
  view.startMinimized.subtitle =
      !known || status->launchPreferencesAvailable
          ? hostWording(QStringLiteral("Off by default. Applies to the next launch for this Windows user, including "
                                       "login startup. Minimizes to the taskbar, never hides to the tray. If the tray "
                                       "is unavailable, starts visibly. Does not enable login startup or keep-running "
                                       "mode."),
                        QStringLiteral("Off by default. Applies to the next launch for this desktop user, including "
                                       "login startup. Minimizes to the taskbar, never hides to the tray. If the tray "
                                       "is unavailable, starts visibly. Does not enable login startup or keep-running "
                                       "mode."))
          : QStringLiteral(
                "Launch preference unavailable. CARVELO starts visibly; no minimized-launch "
                "consent is assumed.");

  view.closeToTray.checked = known && status->closeToTray;
  // Does not depend on trayAvailable: without a tray the switch can still be enabled and only the
  // subtitle changes.
  view.closeToTray.enabled = idle && known;
  view.closeToTray.subtitle =
      !known || status->trayAvailable
          ? QStringLiteral(
                "Optional for this workspace. Close hides to the tray; tray Exit always quits. No "
                "hidden notification calculations or background sync are enabled.")
          : QStringLiteral("Tray unavailable. Closing will exit rather than hide the app.");

  view.loginStartup.checked = known && status->startupConfigured;
  view.loginStartup.enabled = idle && known;
  view.loginStartup.subtitle = startupSubtitle(status);

  view.errorText = preferences.errorText();
  // Does not need a known status, so a first request that failed can be repeated.
  view.recheckEnabled = idle;
  return view;
}

}  // namespace carvelo
