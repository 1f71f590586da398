/*
 * Carries out file, shell, registry and window requests through the Windows API. Text comes in and
 * goes out as UTF-8 and is converted at the edge; a path that is empty or cannot be converted
 * counts as a failure. Failures come back as false, null, an empty value or a status, and the
 * small owner classes free handles and COM objects on early returns. The methods share only the
 * window handle and the tray-icon callback in Native. The icon itself is added and removed by
 * MainWindow; the balloon methods only modify it.
 */
#include "win/win_host_platform.h"

#include "win/wide_text.h"

#include <knownfolders.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

namespace carvelo::host {
namespace {

// Room for the longest Windows path, 32767 characters, and its terminator.
constexpr DWORD kPathBufferCharacters = 32768;

// Owns one file handle. INVALID_HANDLE_VALUE, not null, stands for none, because that is what
// CreateFileW returns on failure.
class HandleCloser {
 public:
  explicit HandleCloser(HANDLE handle) : handle_(handle) {}
  ~HandleCloser() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  HandleCloser(const HandleCloser&) = delete;
  HandleCloser& operator=(const HandleCloser&) = delete;
  HANDLE Get() const { return handle_; }
  // Gives up ownership without closing; LockExclusively uses it to hand the handle to
  // WinStateLock.
  HANDLE Release() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }
  // Closes now; the handle is invalid afterwards.
  void Close() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
};

// Holds one COM reference and releases it at the end of the scope. Out and OutVoid expose the raw
// pointer without releasing what it holds, so they are for a pointer that is still null.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() {
    if (pointer_ != nullptr) pointer_->Release();
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  T* operator->() const { return pointer_; }
  T** Out() { return &pointer_; }
  void** OutVoid() { return reinterpret_cast<void**>(&pointer_); }

 private:
  T* pointer_ = nullptr;
};

// The open handle is the lock, and closing it is the unlock. Windows also closes it when the
// process ends, so a crash leaves no lock behind, only the file. The destructor does not check the
// handle, so it must be valid.
class WinStateLock final : public StateLock {
 public:
  explicit WinStateLock(HANDLE handle) : handle_(handle) {}
  ~WinStateLock() override { CloseHandle(handle_); }

 private:
  HANDLE handle_;
};

bool IsReparsePoint(HANDLE file, BY_HANDLE_FILE_INFORMATION& information) {
  // A file that cannot be queried is treated as a reparse point and so refused. On success the
  // filled structure also serves the caller: ReadSmallFile takes the size from it.
  if (!GetFileInformationByHandle(file, &information)) return true;
  return (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

void CopyTruncated(wchar_t* target, size_t capacity, const std::wstring& text) {
  // capacity includes the terminator and must be at least 1, or the subtraction wraps. With a
  // capacity of 64 and 70 characters, 63 are copied and the terminator goes to index 63.
  const size_t count = std::min(text.size(), capacity - 1);
  text.copy(target, count);
  target[count] = L'\0';
}

// The shell finds an icon by window and id together, so both must match what
// MainWindow::AddTrayIcon registered.
NOTIFYICONDATAW TrayIconData(HWND window) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = window;
  data.uID = kTrayIconId;
  return data;
}

// A missing value, a value of another type and a failed read all give none, which keeps them apart
// from a stored 0.
std::optional<DWORD> ReadDword(HKEY root, const wchar_t* subKey, const wchar_t* name) {
  DWORD value = 0;
  DWORD size = sizeof(value);
  if (RegGetValueW(root, subKey, name, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return value;
}

constexpr const wchar_t* kPoliciesKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer";
constexpr const wchar_t* kAdvancedKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced";
constexpr const wchar_t* kStartupApprovedKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\StartupFolder";

}  // namespace

struct NativeHostPlatform::Native {
  HWND window;
  std::function<bool()> isTrayIconPresent;
};

NativeHostPlatform::NativeHostPlatform(std::unique_ptr<Native> native) : native_(std::move(native)) {}

// Defined after Native because unique_ptr needs the complete type to delete it.
NativeHostPlatform::~NativeHostPlatform() = default;

WinHostPlatform::WinHostPlatform(HWND window, std::function<bool()> isTrayIconPresent)
    : NativeHostPlatform(std::make_unique<Native>(Native{window, std::move(isTrayIconPresent)})) {}

char NativeHostPlatform::PathSeparator() const { return '\\'; }

std::string NativeHostPlatform::StartupEntryName() const { return "CARVELO.lnk"; }

bool NativeHostPlatform::GetKnownFolder(KnownFolder folder, std::string& path) {
  // Every folder other than startup maps to the local application data folder.
  const KNOWNFOLDERID& id = folder == KnownFolder::startup ? FOLDERID_Startup : FOLDERID_LocalAppData;
  PWSTR wide = nullptr;
  const HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &wide);
  std::string utf8;
  if (SUCCEEDED(result)) utf8 = WideToUtf8(wide);
  // The buffer has to be freed even after a failed call; CoTaskMemFree accepts null. path is
  // written only on success.
  CoTaskMemFree(wide);
  if (utf8.empty()) return false;
  path = std::move(utf8);
  return true;
}

bool NativeHostPlatform::EnsureDirectory(const std::string& path) {
  const auto wide = Utf8ToWide(path);
  if (!wide || wide->empty()) return false;
  // Creates only the last folder of the path; a missing parent is a failure.
  if (!CreateDirectoryW(wide->c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
  // ERROR_ALREADY_EXISTS is also reported when a plain file has the name, so the attributes
  // decide. A junction or symbolic link to a folder is refused too.
  const DWORD attributes = GetFileAttributesW(wide->c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

std::unique_ptr<StateLock> NativeHostPlatform::LockExclusively(const std::string& path) {
  const auto wide = Utf8ToWide(path);
  if (!wide || wide->empty()) return nullptr;
  // Share mode 0 makes a second open fail while this handle lives, which is what makes it a lock.
  // OPEN_ALWAYS creates the file on first use. FILE_FLAG_OPEN_REPARSE_POINT opens a link itself
  // instead of its target, so the check below can see it.
  HandleCloser file(CreateFileW(wide->c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (file.Get() == INVALID_HANDLE_VALUE) return nullptr;
  BY_HANDLE_FILE_INFORMATION information{};
  if (IsReparsePoint(file.Get(), information)) return nullptr;
  return std::make_unique<WinStateLock>(file.Release());
}

FileRead NativeHostPlatform::ReadSmallFile(const std::string& path, size_t maxBytes) {
  const auto wide = Utf8ToWide(path);
  if (!wide || wide->empty()) return {ReadStatus::failed, {}};
  // Other readers are let in, but writers are not, so the size queried below still holds when the
  // bytes are read.
  HandleCloser file(CreateFileW(wide->c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (file.Get() == INVALID_HANDLE_VALUE) {
    // Only a missing file is notFound. A missing folder gives ERROR_PATH_NOT_FOUND and counts as
    // failed, as does a file that is in use.
    return {GetLastError() == ERROR_FILE_NOT_FOUND ? ReadStatus::notFound : ReadStatus::failed, {}};
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (IsReparsePoint(file.Get(), information)) return {ReadStatus::failed, {}};
  // A nonzero high part means 4 GiB or more. The limit is inclusive and nothing is cut: with
  // maxBytes 1024, a file of 1024 bytes is read and one of 1025 fails.
  if (information.nFileSizeHigh != 0 || information.nFileSizeLow > maxBytes) return {ReadStatus::failed, {}};
  const DWORD size = information.nFileSizeLow;
  std::string bytes(size, '\0');
  DWORD read = 0;
  // An empty file skips the read and gives ok with no bytes; a short read is a failure.
  if (size > 0 && (!ReadFile(file.Get(), bytes.data(), size, &read, nullptr) || read != size)) {
    return {ReadStatus::failed, {}};
  }
  return {ReadStatus::ok, std::move(bytes)};
}

// Writes the bytes to a temporary file beside the target and then renames it over the target,
// which keeps its old content until the move. The shared folder keeps the rename on one volume.
// Sizes above MAXDWORD are refused because WriteFile takes a DWORD.
bool NativeHostPlatform::ReplaceFileAtomically(const std::string& path, const std::string& bytes) {
  const auto target = Utf8ToWide(path);
  if (!target || target->empty() || bytes.size() > MAXDWORD) return false;
  const std::wstring temporary = *target + L".tmp";
  HandleCloser file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (file.Get() == INVALID_HANDLE_VALUE) return false;
  // The handle must be closed before the delete, since it was opened without sharing. Calling this
  // after the file is already closed is fine: Close then finds no handle.
  const auto fail = [&] {
    file.Close();
    DeleteFileW(temporary.c_str());
    return false;
  };
  BY_HANDLE_FILE_INFORMATION information{};
  if (IsReparsePoint(file.Get(), information)) return fail();
  const DWORD size = static_cast<DWORD>(bytes.size());
  DWORD written = 0;
  if (size > 0 && (!WriteFile(file.Get(), bytes.data(), size, &written, nullptr) || written != size)) {
    return fail();
  }
  // The data must reach the disk before the rename; otherwise a power loss could leave the
  // target's name on content that was never written.
  if (!FlushFileBuffers(file.Get())) return fail();
  // An open handle without sharing would make the move fail.
  file.Close();
  if (!MoveFileExW(temporary.c_str(), target->c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return fail();
  }
  return true;
}

PathState NativeHostPlatform::QueryPathState(const std::string& path) {
  const auto wide = Utf8ToWide(path);
  if (!wide || wide->empty()) return PathState::unreadable;
  // Folders count as existing too, since any attributes will do.
  if (GetFileAttributesW(wide->c_str()) != INVALID_FILE_ATTRIBUTES) return PathState::exists;
  // Only ERROR_FILE_NOT_FOUND proves absence here. A denied access or a missing parent folder
  // gives unreadable, so a caller does not take an unknown state for a missing file.
  return GetLastError() == ERROR_FILE_NOT_FOUND ? PathState::notFound : PathState::unreadable;
}

bool NativeHostPlatform::RemoveFile(const std::string& path) {
  const auto wide = Utf8ToWide(path);
  // A file that is already missing also gives false.
  return wide && !wide->empty() && DeleteFileW(wide->c_str());
}

bool NativeHostPlatform::IsWindowVisible() { return native_->window != nullptr && ::IsWindowVisible(native_->window); }

bool NativeHostPlatform::IsWindowForeground() {
  if (native_->window == nullptr || !::IsWindowVisible(native_->window) || IsIconic(native_->window)) return false;
  const HWND foreground = GetForegroundWindow();
  // The foreground window is mapped to its top-level window before comparing. It can be null for a
  // moment while activation changes hands, which counts as not in the foreground.
  return foreground != nullptr && GetAncestor(foreground, GA_ROOT) == native_->window;
}

void NativeHostPlatform::RestoreWindow() {
  // SW_RESTORE shows a hidden window as well as a minimized one.
  if (native_->window != nullptr) ShowWindow(native_->window, SW_RESTORE);
}

// The callback is tested first because calling an empty std::function throws.
bool NativeHostPlatform::IsTrayIconPresent() { return native_->isTrayIconPresent && native_->isTrayIconPresent(); }

bool NativeHostPlatform::ShowBalloon(const std::string& title, const std::string& text) {
  const auto wideTitle = Utf8ToWide(title);
  const auto wideText = Utf8ToWide(text);
  if (!wideTitle || !wideText) return false;
  NOTIFYICONDATAW data = TrayIconData(native_->window);
  // NIF_REALTIME drops a balloon that cannot be shown at once instead of keeping it for later.
  // NIM_MODIFY needs an existing icon, so without one the call returns false.
  data.uFlags = NIF_INFO | NIF_REALTIME;
  CopyTruncated(data.szInfoTitle, std::size(data.szInfoTitle), *wideTitle);
  CopyTruncated(data.szInfo, std::size(data.szInfo), *wideText);
  data.dwInfoFlags = NIIF_INFO | NIIF_NOSOUND | NIIF_RESPECT_QUIET_TIME;
  return Shell_NotifyIconW(NIM_MODIFY, &data);
}

bool NativeHostPlatform::SendBalloonWithdrawal() {
  NOTIFYICONDATAW data = TrayIconData(native_->window);
  data.uFlags = NIF_INFO;
  // NIF_INFO with an empty text removes the balloon that is showing. For the same reason,
  // ShowBalloon with an empty text shows none.
  data.szInfo[0] = L'\0';
  return Shell_NotifyIconW(NIM_MODIFY, &data);
}

std::string NativeHostPlatform::GetExecutablePath() {
  std::wstring buffer(kPathBufferCharacters, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), kPathBufferCharacters);
  // A path that fills the whole buffer was cut short.
  if (length == 0 || length >= kPathBufferCharacters) return {};
  return WideToUtf8(buffer.c_str());
}

// True only if the shortcut loads, starts this program and passes no arguments; a failure on the
// way gives false just like a mismatch. COM must be initialized on the calling thread, or
// CoCreateInstance fails.
bool NativeHostPlatform::ShortcutTargetsThisExecutable(const std::string& path) {
  const auto widePath = Utf8ToWide(path);
  if (!widePath || widePath->empty()) return false;
  ComPtr<IShellLinkW> link;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.OutVoid()))) {
    return false;
  }
  ComPtr<IPersistFile> file;
  if (FAILED(link->QueryInterface(IID_IPersistFile, file.OutVoid()))) return false;
  if (FAILED(file->Load(widePath->c_str(), STGM_READ))) return false;
  const auto program = Utf8ToWide(GetExecutablePath());
  if (!program || program->empty()) return false;
  std::wstring target(kPathBufferCharacters, L'\0');
  // SLGP_RAWPATH returns the path as stored, so a target written with environment variables is not
  // expanded and does not match.
  if (FAILED(link->GetPath(target.data(), kPathBufferCharacters, nullptr, SLGP_RAWPATH))) return false;
  std::wstring arguments(kPathBufferCharacters, L'\0');
  if (FAILED(link->GetArguments(arguments.data(), kPathBufferCharacters))) return false;
  if (arguments[0] != L'\0') return false;
  // Compares without regard to case: C:\Apps\A.EXE equals c:\apps\a.exe. The length -1 stops at
  // the terminator; comparing the strings themselves would include the unused zeros of the large
  // target buffer.
  return CompareStringOrdinal(target.c_str(), -1, program->c_str(), -1, TRUE) == CSTR_EQUAL;
}

bool NativeHostPlatform::WriteStartupShortcut(const std::string& path, const std::string& target,
                                              const std::string& workingDirectory, const std::string& description) {
  const auto widePath = Utf8ToWide(path);
  const auto wideTarget = Utf8ToWide(target);
  const auto wideDirectory = Utf8ToWide(workingDirectory);
  const auto wideDescription = Utf8ToWide(description);
  if (!widePath || !wideTarget || !wideDirectory || !wideDescription || widePath->empty()) return false;
  ComPtr<IShellLinkW> link;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.OutVoid()))) {
    return false;
  }
  // Empty arguments are what ShortcutTargetsThisExecutable requires, so the two methods must stay
  // in agreement.
  if (FAILED(link->SetPath(wideTarget->c_str())) || FAILED(link->SetArguments(L"")) ||
      FAILED(link->SetWorkingDirectory(wideDirectory->c_str())) ||
      FAILED(link->SetDescription(wideDescription->c_str()))) {
    return false;
  }
  ComPtr<IPersistFile> file;
  if (FAILED(link->QueryInterface(IID_IPersistFile, file.OutVoid()))) return false;
  // The link exists only in memory until this call, so an earlier failure leaves the disk
  // untouched.
  return SUCCEEDED(file->Save(widePath->c_str(), TRUE));
}

std::optional<std::vector<uint8_t>> NativeHostPlatform::ReadStartupApproval(size_t maxBytes) {
  std::vector<uint8_t> bytes(maxBytes);
  DWORD size = static_cast<DWORD>(maxBytes);
  // The value name is the shortcut's file name and must stay equal to StartupEntryName. size goes
  // in as the capacity and comes back as the bytes read; a value longer than maxBytes fails
  // instead of being cut.
  if (RegGetValueW(HKEY_CURRENT_USER, kStartupApprovedKey, L"CARVELO.lnk", RRF_RT_REG_BINARY, nullptr, bytes.data(),
                   &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  // Trims the buffer to what was read: with maxBytes 64 and a stored value of 12 bytes, 12 remain.
  bytes.resize(size);
  return bytes;
}

std::optional<uint32_t> NativeHostPlatform::ReadPolicyDword(PolicyValue value) {
  switch (value) {
    case PolicyValue::userTaskbarNoNotification:
      return ReadDword(HKEY_CURRENT_USER, kPoliciesKey, L"TaskbarNoNotification");
    case PolicyValue::machineTaskbarNoNotification:
      return ReadDword(HKEY_LOCAL_MACHINE, kPoliciesKey, L"TaskbarNoNotification");
    case PolicyValue::userEnableBalloonTips:
      return ReadDword(HKEY_CURRENT_USER, kAdvancedKey, L"EnableBalloonTips");
  }
  // Reached only by a value outside the cases above.
  return std::nullopt;
}

ShellNotificationState NativeHostPlatform::QueryShellNotificationState() {
  QUERY_USER_NOTIFICATION_STATE state{};
  // A failed query is kept apart from a state that refuses notifications, such as QUNS_BUSY, which
  // becomes other.
  if (FAILED(SHQueryUserNotificationState(&state))) return ShellNotificationState::queryFailed;
  return state == QUNS_ACCEPTS_NOTIFICATIONS ? ShellNotificationState::acceptsNotifications
                                             : ShellNotificationState::other;
}

}  // namespace carvelo::host
