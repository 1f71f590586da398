#pragma once

namespace carvelo {

// The channels between the application and the host program's own code.
// Desktop integration: notifications, scope, preferences and the window's foreground.
inline constexpr const char* kLocalNotificationsChannel = "carvelo/local_notifications";
// The host asks "confirmExit" before it quits.
inline constexpr const char* kLifecycleChannel = "carvelo/lifecycle";

}  // namespace carvelo
