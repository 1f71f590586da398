/*
 * Answers whether the program is set to open at sign-in and whether the shell would take a
 * notification now, and creates or removes the start-up shortcut. Everything is asked of
 * HostPlatform and nothing is cached, so a result holds only for the moment of the call. The
 * start-up functions derive the shortcut's path first and stop early when it is empty.
 */
#include "portable/system_probes.h"

namespace carvelo::host {

std::string ProgramFolder(const std::string& executablePath) {
  const size_t last = executablePath.find_last_of("\\/");
  if (last == std::string::npos) return executablePath;
  return executablePath.substr(0, last);
}

std::string StartupShortcutPath(HostPlatform& platform) {
  std::string folder;
  if (!platform.GetKnownFolder(KnownFolder::startup, folder) || folder.empty()) return {};
  return folder + platform.PathSeparator() + platform.StartupEntryName();
}

bool IsStartupConfigured(HostPlatform& platform) {
  const std::string path = StartupShortcutPath(platform);
  return !path.empty() && platform.ShortcutTargetsThisExecutable(path);
}

bool SetStartupShortcut(HostPlatform& platform, bool enable) {
  const std::string path = StartupShortcutPath(platform);
  const std::string program = platform.GetExecutablePath();
  if (path.empty() || program.empty()) return false;
  const PathState state = platform.QueryPathState(path);
  // A file of that name that is not ours may belong to another installation.
  if (state == PathState::exists && !platform.ShortcutTargetsThisExecutable(path)) return false;
  if (enable) {
    if (!platform.WriteStartupShortcut(path, program, ProgramFolder(program), kStartupDescription)) {
      return false;
    }
    // Reading the shortcut back makes success mean that it now targets this executable, not just
    // that the write was accepted.
    return IsStartupConfigured(platform);
  }
  if (state == PathState::notFound) return true;
  // An unreadable entry cannot be shown to be ours, so it is left in place.
  if (state == PathState::unreadable) return false;
  return platform.RemoveFile(path);
}

std::string QueryStartupOsState(HostPlatform& platform) {
  const std::string path = StartupShortcutPath(platform);
  if (path.empty()) return "unavailable";
  if (platform.ShortcutTargetsThisExecutable(path)) {
    const auto approval = platform.ReadStartupApproval(12);
    // Only a first byte of 3 counts as disabled; a missing, empty or different record gives
    // "unknown", so the entry is never reported as enabled.
    if (approval && !approval->empty() && (*approval)[0] == 3) return "disabled";
    return "unknown";
  }
  // Reached only when the entry does not target this executable, so a file that exists here is a
  // foreign one.
  switch (platform.QueryPathState(path)) {
    case PathState::notFound:
      return "notConfigured";
    case PathState::unreadable:
      return "unavailable";
    case PathState::exists:
      break;
  }
  return "otherInstallation";
}

std::string QueryNotificationOsState(HostPlatform& platform) {
  if (!platform.IsTrayIconPresent()) return "trayUnavailable";
  if (platform.ReadPolicyDword(PolicyValue::userTaskbarNoNotification) == 1u) {
    return "policyBlocked";
  }
  if (platform.ReadPolicyDword(PolicyValue::machineTaskbarNoNotification) == 1u) {
    return "policyBlocked";
  }
  // This value blocks at 0, the two above at 1.
  if (platform.ReadPolicyDword(PolicyValue::userEnableBalloonTips) == 0u) return "policyBlocked";
  switch (platform.QueryShellNotificationState()) {
    case ShellNotificationState::queryFailed:
      return "unknown";
    case ShellNotificationState::acceptsNotifications:
      return "shellAccepting";
    case ShellNotificationState::other:
      break;
  }
  return "shellSuppressed";
}

}  // namespace carvelo::host
