#pragma once

#include "portable/host_platform.h"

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
class WinHostPlatform final : public HostPlatform {
 public:
  // `window` is the main window (it may be null); `isTrayIconPresent` answers
  // whether the notification-area icon of `window` (id kTrayIconId) is present.
  WinHostPlatform(HWND window, std::function<bool()> isTrayIconPresent);

  char PathSeparator() const override { return '\\'; }
  bool GetKnownFolder(KnownFolder folder, std::string& path) override;
  bool EnsureDirectory(const std::string& path) override;
  std::unique_ptr<StateLock> LockExclusively(const std::string& path) override;
  FileRead ReadSmallFile(const std::string& path, size_t maxBytes) override;
  bool ReplaceFileAtomically(const std::string& path, const std::string& bytes) override;
  PathState QueryPathState(const std::string& path) override;
  bool RemoveFile(const std::string& path) override;

  bool IsWindowVisible() override;
  bool IsWindowForeground() override;
  void RestoreWindow() override;

  bool IsTrayIconPresent() override;
  bool ShowBalloon(const std::string& title, const std::string& text) override;
  bool SendBalloonWithdrawal() override;

  std::string StartupEntryName() const override { return "CARVELO.lnk"; }
  std::string GetExecutablePath() override;
  bool ShortcutTargetsThisExecutable(const std::string& path) override;
  bool WriteStartupShortcut(const std::string& path, const std::string& target, const std::string& workingDirectory,
                            const std::string& description) override;
  std::optional<std::vector<uint8_t>> ReadStartupApproval(size_t maxBytes) override;

  std::optional<uint32_t> ReadPolicyDword(PolicyValue value) override;
  ShellNotificationState QueryShellNotificationState() override;

 private:
  HWND window_;
  std::function<bool()> isTrayIconPresent_;
};

}  // namespace carvelo::host
