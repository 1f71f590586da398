/*
 * Gives the Windows tests their real surroundings: scratch folders, registry values that are put
 * back, redirected user folders, plain file access and message pumping. Paths are UTF-8 strings on
 * the outside and are converted to UTF-16 just before a Win32 call. The scoped types make their
 * change in the constructor or through setters and undo it in the destructor, so their lifetime
 * must cover the code under test. Helpers report failure by their return value and leave the
 * assertion to the test.
 */
#include "host/win/win_test_support.h"

#include <shellapi.h>

#include <atomic>

namespace carvelo::host::testing {
namespace {

constexpr const wchar_t* kUserShellFolders =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

// Deletes depth first, because RemoveDirectoryW accepts only empty folders. Errors are ignored, so
// what cannot be deleted stays behind together with its parent folders.
void RemoveTree(const std::wstring& path) {
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring child = path + L"\\" + name;
      // A read-only attribute would make the deletion fail.
      SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
      // A link is removed itself, never followed.
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
          (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        RemoveTree(child);
      } else if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        // Reached only for links that show as directories. If one cannot be removed as a
        // directory, it is deleted as a file.
        if (!RemoveDirectoryW(child.c_str())) DeleteFileW(child.c_str());
      } else {
        DeleteFileW(child.c_str());
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  RemoveDirectoryW(path.c_str());
}

}  // namespace

std::wstring Wide(const std::string& utf8) {
  // The conversion call treats a length of zero as an error, so empty text returns early; Narrow
  // does the same.
  if (utf8.empty()) return {};
  // The first call only measures. As the length is passed explicitly, no terminator is counted:
  // the two bytes of "é" give a length of 1.
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

std::string Narrow(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length, nullptr, nullptr);
  return utf8;
}

ScratchFolder::ScratchFolder() {
  // Separates folders made by one process within the same clock tick; the process id separates
  // concurrent runs.
  static std::atomic<int> counter{0};
  wchar_t temporary[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, temporary);
  // GetTempPathW returns a path ending in a backslash, so none is added.
  std::wstring base = std::wstring(temporary) + L"carvelo-tests";
  CreateDirectoryW(base.c_str(), nullptr);
  const std::wstring folder = base + L"\\" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(counter++);
  // Process ids are reused, so a folder of this name could be left from an earlier run.
  RemoveTree(folder);
  CreateDirectoryW(folder.c_str(), nullptr);
  path_ = Narrow(folder);
}

ScratchFolder::~ScratchFolder() { RemoveTree(Wide(path_)); }

RegistryValue::RegistryValue(HKEY root, std::wstring subKey, std::wstring name)
    : root_(root), subKey_(std::move(subKey)), name_(std::move(name)) {
  DWORD size = 0;
  // Measures first, then reads. RRF_NOEXPAND keeps a REG_EXPAND_SZ value with its variables as
  // written; without it the destructor would write back the expanded text.
  if (RegGetValueW(root_, subKey_.c_str(), name_.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &previousType_, nullptr, &size) ==
      ERROR_SUCCESS) {
    std::vector<uint8_t> bytes(size);
    if (RegGetValueW(root_, subKey_.c_str(), name_.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &previousType_, bytes.data(),
                     &size) == ERROR_SUCCESS) {
      // The first call may report more room than the data needs, so the buffer is cut to the size
      // really read.
      bytes.resize(size);
      previous_ = std::move(bytes);
    }
  }
}

// Writes back the saved bytes with their original type. Objects for the same value must end in
// reverse order of creation, which nested scopes ensure.
RegistryValue::~RegistryValue() {
  if (previous_) {
    Set(previousType_, previous_->data(), static_cast<DWORD>(previous_->size()));
  } else {
    Remove();
  }
}

bool RegistryValue::Set(DWORD type, const void* data, DWORD size) {
  // Creates the key when it does not exist yet, so tests need not prepare it.
  return RegSetKeyValueW(root_, subKey_.c_str(), name_.c_str(), type, data, size) == ERROR_SUCCESS;
}

bool RegistryValue::SetDword(DWORD value) { return Set(REG_DWORD, &value, sizeof(value)); }

bool RegistryValue::SetBinary(const std::vector<uint8_t>& bytes) {
  return Set(REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size()));
}

bool RegistryValue::SetString(const std::wstring& text) {
  // The size is in bytes and includes the terminator: "ab" gives (2 + 1) * 2 = 6.
  return Set(REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

bool RegistryValue::Remove() {
  const LSTATUS status = RegDeleteKeyValueW(root_, subKey_.c_str(), name_.c_str());
  // A value that was not there counts as removed, since callers only need it to be absent.
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

RedirectedKnownFolder::RedirectedKnownFolder(const std::wstring& valueName, const std::string& path)
    : value_(HKEY_CURRENT_USER, kUserShellFolders, valueName) {
  value_.SetString(Wide(path));
}

// Returns nullopt when the file cannot be opened, which keeps a missing file apart from an empty
// one.
std::optional<std::string> ReadWholeFile(const std::string& path) {
  const HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0) bytes.append(buffer, read);
  CloseHandle(file);
  return bytes;
}

// Replaces any earlier content, but the parent folder must exist already.
bool WriteWholeFile(const std::string& path, const std::string& bytes) {
  const HANDLE file =
      CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // CREATE_ALWAYS has already left an empty file, so empty content needs no write.
  const bool ok =
      bytes.empty() ||
      (WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && written == bytes.size());
  CloseHandle(file);
  return ok;
}

// True for directories as well as files.
bool Exists(const std::string& path) { return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

bool MakeUnixDirectoryLink(const std::string& target, const std::string& link) {
  using UnixFileName = char*(CDECL*)(const wchar_t*);
  // Looked up at run time because only Wine exports it; on Windows the function returns false
  // here.
  const auto unixFileName = reinterpret_cast<UnixFileName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (unixFileName == nullptr) return false;
  char* unixTarget = unixFileName(Wide(target).c_str());
  // The link does not exist yet: its folder is converted and the name appended.
  const size_t slash = link.find_last_of('\\');
  char* unixFolder = unixFileName(Wide(link.substr(0, slash)).c_str());
  if (unixTarget == nullptr || unixFolder == nullptr) return false;
  std::wstring command =
      L"ln -s \"" + Wide(unixTarget) + L"\" \"" + Wide(unixFolder) + L"/" + Wide(link.substr(slash + 1)) + L"\"";
  // Wine allocates these names on the process heap. The command holds copies, so they can be freed
  // before it is used.
  HeapFree(GetProcessHeap(), 0, unixTarget);
  HeapFree(GetProcessHeap(), 0, unixFolder);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  // Wine starts a Unix program given by its path on the Unix root drive.
  if (!CreateProcessW(L"Z:\\bin\\ln", command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return false;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  // Wine signals a Unix child at once, before it has run: wait for the link.
  return WaitUntil([&] {
    const DWORD attributes = GetFileAttributesW(Wide(link).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  });
}

// Pumps messages before each check, because the awaited change may itself depend on a message. The
// condition is tested before the time, so it gets at least one try even with a timeout of 0.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs) {
  const ULONGLONG end = GetTickCount64() + timeoutMs;
  for (;;) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (condition()) return true;
    if (GetTickCount64() >= end) return false;
    // Sleeps for up to 20 ms but wakes early for a new message, so conditions that no message
    // announces are still polled.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
}

void DrainMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

std::string ProgramPath() {
  // Far larger than MAX_PATH, so a long build folder does not cut the path.
  wchar_t buffer[32768] = {};
  GetModuleFileNameW(nullptr, buffer, 32768);
  return Narrow(buffer);
}

}  // namespace carvelo::host::testing
