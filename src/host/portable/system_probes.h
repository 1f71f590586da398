#pragma once

#include "portable/host_platform.h"

#include <string>

namespace carvelo::host {

inline constexpr const char* kStartupDescription = "Open CARVELO at Windows sign-in";

// The program's folder: the path up to its last "\" or "/" (the whole path
// when it has neither).
std::string ProgramFolder(const std::string& executablePath);

// The start-up entry in the Startup known folder; empty when unavailable.
std::string StartupShortcutPath(HostPlatform& platform);
bool IsStartupConfigured(HostPlatform& platform);
// Creates or removes this program's start-up entry, never a foreign one.
bool SetStartupShortcut(HostPlatform& platform, bool enable);

// "notConfigured", "disabled", "unknown", "otherInstallation" or "unavailable".
std::string QueryStartupOsState(HostPlatform& platform);
// "trayUnavailable", "policyBlocked", "unknown", "shellAccepting" or "shellSuppressed".
std::string QueryNotificationOsState(HostPlatform& platform);

}  // namespace carvelo::host
