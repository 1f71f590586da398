#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace carvelo {

inline constexpr std::filesystem::perms kOwnerReadWrite =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

// Flushes the data of an open file or folder to the disk (fsync); false on
// failure. Passed in so that tests can make it fail.
using SyncToDisk = std::function<bool(int descriptor)>;
bool syncToDisk(int descriptor);

// A durable write that failed. what() is one sentence that names the step
// and the file written (never the temporary one), and the reason.
class DurableFileError : public std::system_error {
 public:
  DurableFileError(std::error_code code, std::string sentence);
  const char* what() const noexcept override { return sentence_.c_str(); }

 private:
  std::string sentence_;
};

struct DurableWrite {
  // The new file the bytes go to first, on the file system of the file
  // written; by default a fresh ".<name>.<random>" beside it.
  std::filesystem::path temporary;
  // The file's permissions, set from the start, so that a private key is
  // never readable by others, not even for a moment; none: those of any new
  // file (0666 less the umask).
  std::optional<std::filesystem::perms> permissions = kOwnerReadWrite;
  SyncToDisk sync = &syncToDisk;
};

// Replaces `file` with exactly `content` so that a crash leaves the old file
// or the new one, never part of one: the temporary file is written, synced,
// renamed over `file`, and then the folder is synced. A DurableFileError
// when any step fails; when one up to the rename failed, `file` is untouched
// and the temporary file gone. POSIX only.
void writeFileDurably(const std::filesystem::path& file, std::string_view content, const DurableWrite& how = {});

// Like writeFileDurably, but only when no file has the name yet: of two
// processes making the same file at once, the first one's stays. False
// (and nothing written) when the file exists.
bool createFileDurably(const std::filesystem::path& file, std::string_view content, const DurableWrite& how = {});

// The file's bytes; nothing when it does not exist. Throws std::system_error
// when it exists but cannot be read.
std::optional<std::string> readWholeFile(const std::filesystem::path& file);

}  // namespace carvelo
