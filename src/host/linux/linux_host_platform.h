#pragma once

#include "portable/host_platform.h"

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
class LinuxHostPlatform final : public HostPlatform {
 public:
  // `window` and `tray` may be null (no window, no icon).
  LinuxHostPlatform(QWidget* window, TrayIcon* tray, std::string executablePath);

  char PathSeparator() const override { return '/'; }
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

  std::string StartupEntryName() const override { return "carvelo.desktop"; }
  std::string GetExecutablePath() override;
  bool ShortcutTargetsThisExecutable(const std::string& path) override;
  bool WriteStartupShortcut(const std::string& path, const std::string& target,
                            const std::string& workingDirectory,
                            const std::string& description) override;
  std::optional<std::vector<uint8_t>> ReadStartupApproval(size_t maxBytes) override;

  std::optional<uint32_t> ReadPolicyDword(PolicyValue value) override;
  ShellNotificationState QueryShellNotificationState() override;

 private:
  QWidget* window_;
  TrayIcon* tray_;
  std::string executablePath_;
};

}  // namespace carvelo::host
