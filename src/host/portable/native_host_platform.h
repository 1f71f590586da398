#pragma once

#include "portable/host_platform.h"

#include <memory>

namespace carvelo::host {

// The host platform of the system the program runs on, declared once for
// every platform: each platform folder defines these members and `Native`,
// what the platform keeps (its window, its tray), and derives the class its
// program makes.
class NativeHostPlatform : public HostPlatform {
 public:
  ~NativeHostPlatform() override;

  char PathSeparator() const override;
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

  std::string StartupEntryName() const override;
  std::string GetExecutablePath() override;
  bool ShortcutTargetsThisExecutable(const std::string& path) override;
  bool WriteStartupShortcut(const std::string& path, const std::string& target, const std::string& workingDirectory,
                            const std::string& description) override;
  std::optional<std::vector<uint8_t>> ReadStartupApproval(size_t maxBytes) override;

  std::optional<uint32_t> ReadPolicyDword(PolicyValue value) override;
  ShellNotificationState QueryShellNotificationState() override;

 protected:
  struct Native;
  explicit NativeHostPlatform(std::unique_ptr<Native> native);

 private:
  std::unique_ptr<Native> native_;
};

}  // namespace carvelo::host
