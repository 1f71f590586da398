#include "linux/linux_host_platform.h"

#include "portable/system_probes.h"
#include "linux/autostart_entry.h"
#include "linux/posix_files.h"
#include "linux/tray_icon.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QWidget>

namespace carvelo::host {
namespace {

constexpr size_t kMaxEntryBytes = 65536;
constexpr size_t kMaxPathCharacters = 32767;

// The known folder itself may be a link (a moved home folder); only the
// folders we create below it are refused as links.
bool MakeFolder(const QString& path, std::string& out) {
  if (path.isEmpty() || !QDir::isAbsolutePath(path) || !QDir().mkpath(path)) return false;
  if (!QFileInfo(path).isDir()) return false;
  out = QDir::cleanPath(path).toStdString();
  return true;
}

}  // namespace

LinuxHostPlatform::LinuxHostPlatform(QWidget* window, TrayIcon* tray, std::string executablePath)
    : window_(window), tray_(tray), executablePath_(std::move(executablePath)) {}

bool LinuxHostPlatform::GetKnownFolder(KnownFolder folder, std::string& path) {
  if (folder == KnownFolder::localAppData) {
    return MakeFolder(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation), path);
  }
  const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  if (config.isEmpty()) return false;
  return MakeFolder(config + QStringLiteral("/autostart"), path);
}

bool LinuxHostPlatform::EnsureDirectory(const std::string& path) {
  return EnsureDirectoryNoFollow(path);
}

std::unique_ptr<StateLock> LinuxHostPlatform::LockExclusively(const std::string& path) {
  return LockFileExclusively(path);
}

FileRead LinuxHostPlatform::ReadSmallFile(const std::string& path, size_t maxBytes) {
  return ReadFileNoFollow(path, maxBytes);
}

bool LinuxHostPlatform::ReplaceFileAtomically(const std::string& path, const std::string& bytes) {
  return host::ReplaceFileAtomically(path, bytes);
}

PathState LinuxHostPlatform::QueryPathState(const std::string& path) {
  return QueryPathStateNoFollow(path);
}

bool LinuxHostPlatform::RemoveFile(const std::string& path) { return RemoveFileNoFollow(path); }

bool LinuxHostPlatform::IsWindowVisible() { return window_ != nullptr && window_->isVisible(); }

bool LinuxHostPlatform::IsWindowForeground() {
  if (window_ == nullptr || !window_->isVisible() || window_->isMinimized()) return false;
  // The window is the root ancestor of the active one: a dialog of our own,
  // such as a confirmation, keeps the workspace in the foreground.
  QWidget* root = QApplication::activeWindow();
  while (root != nullptr && root->parentWidget() != nullptr) root = root->parentWidget();
  return root == window_;
}

void LinuxHostPlatform::RestoreWindow() {
  if (window_ == nullptr) return;
  window_->showNormal();
  window_->raise();
  window_->activateWindow();
}

bool LinuxHostPlatform::IsTrayIconPresent() { return tray_ != nullptr && tray_->IsPresent(); }

bool LinuxHostPlatform::ShowBalloon(const std::string& title, const std::string& text) {
  return tray_ != nullptr &&
         tray_->ShowBalloon(QString::fromStdString(title), QString::fromStdString(text));
}

bool LinuxHostPlatform::SendBalloonWithdrawal() {
  return tray_ != nullptr && tray_->WithdrawBalloon();
}

std::string LinuxHostPlatform::GetExecutablePath() {
  if (executablePath_.size() > kMaxPathCharacters) return {};
  return executablePath_;
}

bool LinuxHostPlatform::ShortcutTargetsThisExecutable(const std::string& path) {
  const std::string program = GetExecutablePath();
  if (program.empty()) return false;
  const FileRead read = ReadFileNoFollow(path, kMaxEntryBytes);
  if (read.status != ReadStatus::ok) return false;
  const AutostartEntry entry = ParseAutostartEntry(read.bytes);
  return entry.command && *entry.command == std::vector<std::string>{program};
}

bool LinuxHostPlatform::WriteStartupShortcut(const std::string& path, const std::string& target,
                                             const std::string& workingDirectory,
                                             const std::string& description) {
  AutostartEntry previous;
  const FileRead existing = ReadFileNoFollow(path, kMaxEntryBytes);
  if (existing.status == ReadStatus::ok) previous = ParseAutostartEntry(existing.bytes);
  const auto text = BuildAutostartEntry(target, workingDirectory, description, previous);
  return text && ReplaceFileAtomically(path, *text);
}

std::optional<std::vector<uint8_t>> LinuxHostPlatform::ReadStartupApproval(size_t maxBytes) {
  const std::string path = StartupShortcutPath(*this);
  if (path.empty() || maxBytes == 0) return std::nullopt;
  const FileRead read = ReadFileNoFollow(path, kMaxEntryBytes);
  if (read.status != ReadStatus::ok || !ParseAutostartEntry(read.bytes).Disabled()) {
    return std::nullopt;
  }
  return std::vector<uint8_t>{3};
}

std::optional<uint32_t> LinuxHostPlatform::ReadPolicyDword(PolicyValue) { return std::nullopt; }

ShellNotificationState LinuxHostPlatform::QueryShellNotificationState() {
  if (QGuiApplication::instance() == nullptr || !QSystemTrayIcon::supportsMessages()) {
    return ShellNotificationState::queryFailed;
  }
  return ShellNotificationState::acceptsNotifications;
}

}  // namespace carvelo::host
