/*
 * Answers the HostPlatform calls from memory: a test sets the public switches and maps, runs the
 * code under test, then reads the counters and last-value strings. State files and the start-up
 * shortcut share one map, so reading, querying and removing work alike for both. A refused folder,
 * replacement or shortcut call returns before it changes anything.
 */
#pragma once

#include "portable/host_platform.h"

#include <map>
#include <set>
#include <string>

namespace carvelo::host::testing {

// An in-memory operating system: files by path, and switches for every answer.
class FakeHostPlatform : public HostPlatform {
 public:
  // The lock's lifetime is the count: the constructor adds one holder and the destructor takes it
  // away. It refers to the platform's own counter, so it must not outlive the platform.
  struct FakeLock : StateLock {
    explicit FakeLock(int& holders) : holders_(holders) { ++holders_; }
    ~FakeLock() override { --holders_; }
    int& holders_;
  };

  // Folders and files.
  bool knownFolderAvailable = true;
  // Only a record of the folders granted. The file calls do not consult it, so a file can be
  // stored without its folder.
  std::set<std::string> directories;
  std::set<std::string> refusedDirectories;
  std::map<std::string, std::string> files;
  // Takes precedence over files when reading and querying, even for a path that files does not
  // hold. Replacing and removing ignore it.
  std::set<std::string> unreadableFiles;
  std::set<std::string> refusedReplacements;
  // A test can raise this by hand to act as another holder; LockExclusively then refuses.
  int lockHolders = 0;
  bool lockRefused = false;
  // Counts successful replacements only; refused ones and start-up shortcuts are left out.
  int replaceCount = 0;

  // Window and tray.
  bool windowVisible = true;
  bool windowForeground = true;
  int restoreCount = 0;
  bool trayPresent = true;
  bool balloonAccepted = true;
  bool withdrawalAccepted = true;
  // Counts attempts, so it grows even when balloonAccepted is false.
  int balloonCount = 0;
  int withdrawalCount = 0;

  // Start-up entry and probes.
  bool startupFolderAvailable = true;
  std::string executablePath = "/opt/carvelo/carvelo";
  bool writeStartupSucceeds = true;
  std::optional<std::vector<uint8_t>> startupApproval;
  // A policy without an entry reads as nullopt, which differs from a stored 0.
  std::map<PolicyValue, uint32_t> policies;
  ShellNotificationState shellState = ShellNotificationState::acceptsNotifications;

  static constexpr const char* kLocalData = "/home/u/.local/share";
  static constexpr const char* kStartup = "/home/u/.config/autostart";
  // Starts with kLocalData, which GetKnownFolder hands out, so the two must change together.
  static constexpr const char* kStateDir = "/home/u/.local/share/CARVELO/WindowsIntegration/v1";

  static std::string StatePath(const std::string& name) { return std::string(kStateDir) + "/" + name; }
  // The text kept in place of a real shortcut. For "/opt/carvelo/carvelo" without arguments it is
  // "target=/opt/carvelo/carvelo;args=".
  static std::string ShortcutText(const std::string& target, const std::string& args = {}) {
    return "target=" + target + ";args=" + args;
  }
  std::string ShortcutPath() const { return std::string(kStartup) + "/carvelo.desktop"; }

  char PathSeparator() const override { return '/'; }
  // Any folder other than startup gets kLocalData. On failure path is left untouched.
  bool GetKnownFolder(KnownFolder folder, std::string& path) override {
    if (folder == KnownFolder::startup) {
      if (!startupFolderAvailable) return false;
      path = kStartup;
      return true;
    }
    if (!knownFolderAvailable) return false;
    path = kLocalData;
    return true;
  }
  bool EnsureDirectory(const std::string& path) override {
    if (refusedDirectories.contains(path)) return false;
    directories.insert(path);
    return true;
  }
  // There is one lock for the whole platform, whatever the path: a second path is refused too
  // while the first lock lives. lockPath changes only when a lock is granted.
  std::unique_ptr<StateLock> LockExclusively(const std::string& path) override {
    if (lockRefused || lockHolders > 0) return nullptr;
    lockPath = path;
    return std::make_unique<FakeLock>(lockHolders);
  }
  // A file of exactly maxBytes is still read; one byte more gives failed, not a shortened result.
  FileRead ReadSmallFile(const std::string& path, size_t maxBytes) override {
    if (unreadableFiles.contains(path)) return {ReadStatus::failed, {}};
    const auto found = files.find(path);
    if (found == files.end()) return {ReadStatus::notFound, {}};
    if (found->second.size() > maxBytes) return {ReadStatus::failed, {}};
    return {ReadStatus::ok, found->second};
  }
  bool ReplaceFileAtomically(const std::string& path, const std::string& bytes) override {
    if (refusedReplacements.contains(path)) return false;
    ++replaceCount;
    files[path] = bytes;
    return true;
  }
  PathState QueryPathState(const std::string& path) override {
    if (unreadableFiles.contains(path)) return PathState::unreadable;
    return files.contains(path) ? PathState::exists : PathState::notFound;
  }
  bool RemoveFile(const std::string& path) override { return files.erase(path) == 1; }

  bool IsWindowVisible() override { return windowVisible; }
  bool IsWindowForeground() override { return windowForeground; }
  // Makes the window visible but leaves windowForeground as the test set it.
  void RestoreWindow() override {
    ++restoreCount;
    windowVisible = true;
  }

  bool IsTrayIconPresent() override { return trayPresent; }
  bool ShowBalloon(const std::string& title, const std::string& text) override {
    ++balloonCount;
    lastBalloon = title + "|" + text;
    return balloonAccepted;
  }
  bool SendBalloonWithdrawal() override {
    ++withdrawalCount;
    return withdrawalAccepted;
  }

  std::string StartupEntryName() const override { return "carvelo.desktop"; }
  std::string GetExecutablePath() override { return executablePath; }
  // Compares the whole text, so a shortcut with arguments does not match. An empty executablePath
  // matches nothing, not even a stored "target=;args=".
  bool ShortcutTargetsThisExecutable(const std::string& path) override {
    const auto found = files.find(path);
    return found != files.end() && !executablePath.empty() && found->second == ShortcutText(executablePath);
  }
  bool WriteStartupShortcut(const std::string& path, const std::string& target, const std::string& workingDirectory,
                            const std::string& description) override {
    if (!writeStartupSucceeds) return false;
    files[path] = ShortcutText(target);
    lastShortcut = workingDirectory + "|" + description;
    return true;
  }
  // A value above maxBytes looks the same to the caller as no value.
  std::optional<std::vector<uint8_t>> ReadStartupApproval(size_t maxBytes) override {
    if (startupApproval && startupApproval->size() > maxBytes) return std::nullopt;
    return startupApproval;
  }
  std::optional<uint32_t> ReadPolicyDword(PolicyValue value) override {
    const auto found = policies.find(value);
    if (found == policies.end()) return std::nullopt;
    return found->second;
  }
  ShellNotificationState QueryShellNotificationState() override { return shellState; }

  std::string lockPath;
  std::string lastBalloon;
  std::string lastShortcut;
};

}  // namespace carvelo::host::testing
