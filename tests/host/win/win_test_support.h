#pragma once

#include <windows.h>

#include <objbase.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace carvelo::host::testing {

// COM for the test's thread, as the program initialises it.
class ComApartment {
 public:
  ComApartment() : initialized_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ~ComApartment() {
    if (initialized_) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  bool initialized_;
};

// A fresh folder under the temporary folder (inside the Wine prefix), removed
// with everything in it at the end.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& Path() const { return path_; }
  std::string Child(const std::string& name) const { return path_ + "\\" + name; }

 private:
  std::string path_;
};

// Sets a registry value for the test's lifetime; the earlier value (or its
// absence) comes back at the end.
class RegistryValue {
 public:
  RegistryValue(HKEY root, std::wstring subKey, std::wstring name);
  ~RegistryValue();
  RegistryValue(const RegistryValue&) = delete;
  RegistryValue& operator=(const RegistryValue&) = delete;

  bool SetDword(DWORD value);
  bool SetBinary(const std::vector<uint8_t>& bytes);
  bool SetString(const std::wstring& text);
  bool Remove();

 private:
  bool Set(DWORD type, const void* data, DWORD size);

  HKEY root_;
  std::wstring subKey_;
  std::wstring name_;
  std::optional<std::vector<uint8_t>> previous_;
  DWORD previousType_ = REG_NONE;
};

// A known folder of the current user pointed at `path` through
// "User Shell Folders" (the value names "Local AppData" and "Startup").
class RedirectedKnownFolder {
 public:
  RedirectedKnownFolder(const std::wstring& valueName, const std::string& path);

 private:
  RegistryValue value_;
};

std::wstring Wide(const std::string& utf8);
std::string Narrow(const std::wstring& wide);
std::optional<std::string> ReadWholeFile(const std::string& path);
bool WriteWholeFile(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);
// A Unix symbolic link `link` to the directory `target` (both Windows paths),
// made by the host's own ln: Wine shows it as a reparse point.
bool MakeUnixDirectoryLink(const std::string& target, const std::string& link);
// Runs this thread's messages until the condition holds; false when it still
// does not after the bound.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs = 10000);
// Runs every message now queued for this thread, and those they post.
void DrainMessages();
// This program's own path.
std::string ProgramPath();

}  // namespace carvelo::host::testing
