#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace carvelo::host {

// An exclusive, per-user lock; released when destroyed.
class StateLock {
 public:
  virtual ~StateLock() = default;
};

enum class KnownFolder { localAppData, startup };

enum class ReadStatus { ok, notFound, failed };
struct FileRead {
  ReadStatus status = ReadStatus::failed;
  std::string bytes;
};

enum class PathState { exists, notFound, unreadable };

// The per-user values that can turn notifications off by policy.
enum class PolicyValue { userTaskbarNoNotification, machineTaskbarNoNotification, userEnableBalloonTips };

enum class ShellNotificationState { queryFailed, acceptsNotifications, other };

// Everything the host asks of the operating system. Paths are UTF-8.
class HostPlatform {
 public:
  virtual ~HostPlatform() = default;

  // Folders and files.
  virtual char PathSeparator() const = 0;
  // The known folder, created if missing; false when it cannot be had.
  virtual bool GetKnownFolder(KnownFolder folder, std::string& path) = 0;
  // Creates the directory if needed; true only for a real directory (no link).
  virtual bool EnsureDirectory(const std::string& path) = 0;
  // Opens (or creates) and locks the file exclusively; null when refused,
  // when it is a link or when another holder has it.
  virtual std::unique_ptr<StateLock> LockExclusively(const std::string& path) = 0;
  // Reads a plain file that is no link; a file larger than maxBytes fails.
  virtual FileRead ReadSmallFile(const std::string& path, size_t maxBytes) = 0;
  // Writes path + ".tmp", flushes it and moves it over the target; on any
  // failure the temporary file is removed and the target left as it was.
  // (Not "ReplaceFile": <windows.h> defines that name as a macro.)
  virtual bool ReplaceFileAtomically(const std::string& path, const std::string& bytes) = 0;
  virtual PathState QueryPathState(const std::string& path) = 0;
  virtual bool RemoveFile(const std::string& path) = 0;

  // The main window.
  virtual bool IsWindowVisible() = 0;
  // Visible, not minimised and the foreground window's top level.
  virtual bool IsWindowForeground() = 0;
  virtual void RestoreWindow() = 0;

  // The notification-area icon and its balloon.
  virtual bool IsTrayIconPresent() = 0;
  virtual bool ShowBalloon(const std::string& title, const std::string& text) = 0;
  virtual bool SendBalloonWithdrawal() = 0;

  // The per-user start-up entry.
  virtual std::string StartupEntryName() const = 0;
  virtual std::string GetExecutablePath() = 0;
  virtual bool ShortcutTargetsThisExecutable(const std::string& path) = 0;
  virtual bool WriteStartupShortcut(const std::string& path, const std::string& target,
                                    const std::string& workingDirectory, const std::string& description) = 0;
  // The start-up approval value of the entry (at most maxBytes), if any.
  virtual std::optional<std::vector<uint8_t>> ReadStartupApproval(size_t maxBytes) = 0;

  // System state probes.
  virtual std::optional<uint32_t> ReadPolicyDword(PolicyValue value) = 0;
  virtual ShellNotificationState QueryShellNotificationState() = 0;
};

}  // namespace carvelo::host
