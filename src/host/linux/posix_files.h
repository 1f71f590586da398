#pragma once

#include "portable/host_platform.h"

#include <memory>
#include <string>

namespace carvelo::host {

// File operations that never follow a symbolic link at the final component.
bool EnsureDirectoryNoFollow(const std::string& path);
// An exclusive flock on the file (created 0600 if missing); null when the
// file is a link or not a plain file, or another open description holds it.
std::unique_ptr<StateLock> LockFileExclusively(const std::string& path);
FileRead ReadFileNoFollow(const std::string& path, size_t maxBytes);
// path + ".tmp", written durably (plain/durable_file.h) with the owner's
// permissions only and renamed over the target.
bool ReplaceFileAtomically(const std::string& path, const std::string& bytes);
PathState QueryPathStateNoFollow(const std::string& path);
bool RemoveFileNoFollow(const std::string& path);

}  // namespace carvelo::host
