/*
 * Answers the portable host code's questions about folders, files, the window, the tray and the
 * autostart entry. File work is passed to functions that do not follow a link at the final
 * component, while window and tray queries go through two borrowed pointers that may be null. The
 * state of the autostart entry is not cached: it is read from disk at each query, so a change made
 * by the desktop session shows at the next one.
 */
#include "linux/linux_host_platform.h"

#include "linux/autostart_entry.h"
#include "linux/posix_files.h"
#include "linux/tray_icon.h"
#include "portable/system_probes.h"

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
  // A relative path is refused because mkpath would create it under the current directory. The
  // caller's string is written only on success.
  if (path.isEmpty() || !QDir::isAbsolutePath(path) || !QDir().mkpath(path)) return false;
  if (!QFileInfo(path).isDir()) return false;
  out = QDir::cleanPath(path).toStdString();
  return true;
}

}  // namespace

// Neither pointer is owned, so no query may arrive once their objects are gone. MainWindow keeps
// to this by destroying the integration, which calls in here, before the tray.
struct NativeHostPlatform::Native {
  QWidget* window;
  TrayIcon* tray;
  std::string executablePath;
};

NativeHostPlatform::NativeHostPlatform(std::unique_ptr<Native> native) : native_(std::move(native)) {}

NativeHostPlatform::~NativeHostPlatform() = default;

LinuxHostPlatform::LinuxHostPlatform(QWidget* window, TrayIcon* tray, std::string executablePath)
    : NativeHostPlatform(std::make_unique<Native>(Native{window, tray, std::move(executablePath)})) {}

char NativeHostPlatform::PathSeparator() const { return '/'; }

std::string NativeHostPlatform::StartupEntryName() const { return "carvelo.desktop"; }

bool NativeHostPlatform::GetKnownFolder(KnownFolder folder, std::string& path) {
  if (folder == KnownFolder::localAppData) {
    return MakeFolder(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation), path);
  }
  const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  // Without this test an empty base would turn into "/autostart", an absolute path at the root of
  // the file system, which MakeFolder would accept.
  if (config.isEmpty()) return false;
  return MakeFolder(config + QStringLiteral("/autostart"), path);
}

bool NativeHostPlatform::EnsureDirectory(const std::string& path) { return EnsureDirectoryNoFollow(path); }

std::unique_ptr<StateLock> NativeHostPlatform::LockExclusively(const std::string& path) {
  return LockFileExclusively(path);
}

FileRead NativeHostPlatform::ReadSmallFile(const std::string& path, size_t maxBytes) {
  return ReadFileNoFollow(path, maxBytes);
}

bool NativeHostPlatform::ReplaceFileAtomically(const std::string& path, const std::string& bytes) {
  // The qualifier selects the free function; the bare name would find this method again and
  // recurse without end.
  return host::ReplaceFileAtomically(path, bytes);
}

PathState NativeHostPlatform::QueryPathState(const std::string& path) { return QueryPathStateNoFollow(path); }

bool NativeHostPlatform::RemoveFile(const std::string& path) { return RemoveFileNoFollow(path); }

bool NativeHostPlatform::IsWindowVisible() { return native_->window != nullptr && native_->window->isVisible(); }

bool NativeHostPlatform::IsWindowForeground() {
  // Qt still counts a minimized window as visible, so that state needs its own test.
  if (native_->window == nullptr || !native_->window->isVisible() || native_->window->isMinimized()) return false;
  // The window is the root ancestor of the active one: a dialog of our own,
  // such as a confirmation, keeps the workspace in the foreground.
  QWidget* root = QApplication::activeWindow();
  while (root != nullptr && root->parentWidget() != nullptr) root = root->parentWidget();
  // With no active window root is null, which cannot equal the window already tested for null
  // above.
  return root == native_->window;
}

void NativeHostPlatform::RestoreWindow() {
  if (native_->window == nullptr) return;
  // Comes first because it undoes hiding and minimizing; raising and activating only make sense
  // for a window that is shown. It also ends a maximized state.
  native_->window->showNormal();
  native_->window->raise();
  native_->window->activateWindow();
}

bool NativeHostPlatform::IsTrayIconPresent() { return native_->tray != nullptr && native_->tray->IsPresent(); }

bool NativeHostPlatform::ShowBalloon(const std::string& title, const std::string& text) {
  return native_->tray != nullptr &&
         native_->tray->ShowBalloon(QString::fromStdString(title), QString::fromStdString(text));
}

bool NativeHostPlatform::SendBalloonWithdrawal() {
  // False without a tray, but true when the tray has never shown a balloon, since there is nothing
  // to take back.
  return native_->tray != nullptr && native_->tray->WithdrawBalloon();
}

std::string NativeHostPlatform::GetExecutablePath() {
  // A path of 32767 bytes still passes. A longer one becomes empty, which
  // ShortcutTargetsThisExecutable treats as no match.
  if (native_->executablePath.size() > kMaxPathCharacters) return {};
  return native_->executablePath;
}

bool NativeHostPlatform::ShortcutTargetsThisExecutable(const std::string& path) {
  const std::string program = GetExecutablePath();
  if (program.empty()) return false;
  const FileRead read = ReadFileNoFollow(path, kMaxEntryBytes);
  if (read.status != ReadStatus::ok) return false;
  const AutostartEntry entry = ParseAutostartEntry(read.bytes);
  // The whole command must be this program and nothing else: for "/opt/app" an entry running just
  // "/opt/app" matches, while "/opt/app --quiet" parses to two elements and does not. An entry
  // without a command does not match either.
  return entry.command && *entry.command == std::vector<std::string>{program};
}

bool NativeHostPlatform::WriteStartupShortcut(const std::string& path, const std::string& target,
                                              const std::string& workingDirectory, const std::string& description) {
  // The old entry has to be read before it is replaced, so that BuildAutostartEntry receives it.
  // If it is absent, unreadable or over 65536 bytes, previous keeps its defaults and the write
  // goes ahead.
  AutostartEntry previous;
  const FileRead existing = ReadFileNoFollow(path, kMaxEntryBytes);
  if (existing.status == ReadStatus::ok) previous = ParseAutostartEntry(existing.bytes);
  const auto text = BuildAutostartEntry(target, workingDirectory, description, previous);
  return text && ReplaceFileAtomically(path, *text);
}

std::optional<std::vector<uint8_t>> NativeHostPlatform::ReadStartupApproval(size_t maxBytes) {
  const std::string path = StartupShortcutPath(*this);
  // The answer is one byte long, so a limit of zero leaves no room for it.
  if (path.empty() || maxBytes == 0) return std::nullopt;
  const FileRead read = ReadFileNoFollow(path, kMaxEntryBytes);
  // An unreadable entry and an enabled one give the same result, so the caller cannot tell them
  // apart from this value.
  if (read.status != ReadStatus::ok || !ParseAutostartEntry(read.bytes).Disabled()) {
    return std::nullopt;
  }
  // This byte is made up here and not taken from the file: a disabled entry yields {3}, the value
  // that reads as "disabled".
  return std::vector<uint8_t>{3};
}

std::optional<uint32_t> NativeHostPlatform::ReadPolicyDword(PolicyValue) { return std::nullopt; }

ShellNotificationState NativeHostPlatform::QueryShellNotificationState() {
  // The instance is tested first because supportsMessages depends on a running GUI application.
  if (QGuiApplication::instance() == nullptr || !QSystemTrayIcon::supportsMessages()) {
    return ShellNotificationState::queryFailed;
  }
  return ShellNotificationState::acceptsNotifications;
}

}  // namespace carvelo::host
