/*
 * Writes bytes to a temporary file, syncs it, gives it its final name and syncs the folder, so
 * that a crash cannot leave a half-written file under that name. writeTemporary does the first
 * half for both writers; writeFileDurably then renames over the target, while createFileDurably
 * links and so refuses a taken name. Their failures go through failDurably, which throws a
 * DurableFileError. readWholeFile stands apart and throws a plain std::system_error.
 */
#include "plain/durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <utility>

namespace carvelo {
namespace {

// Closes on every path out, unless closed before.
class DurableDescriptor {
 public:
  explicit DurableDescriptor(int fd) : fd_(fd) {}
  ~DurableDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  DurableDescriptor(const DurableDescriptor&) = delete;
  DurableDescriptor& operator=(const DurableDescriptor&) = delete;

  int get() const { return fd_; }
  // The number is given up before ::close runs, so the destructor does not close it a second time,
  // even when this close fails; by then another thread may own it.
  int close() { return ::close(std::exchange(fd_, -1)); }

 private:
  int fd_;
};

// The error number comes in as an argument, read at the failing call, because building the message
// may overwrite errno.
[[noreturn]] void failDurably(const char* step, const std::filesystem::path& file, int error,
                              const std::string& reason) {
  throw DurableFileError(std::error_code(error, std::generic_category()),
                         std::string("Could not ") + step + " " + file.string() + ": " + reason);
}

[[noreturn]] void failDurably(const char* step, const std::filesystem::path& file, int error) {
  failDurably(step, file, error, std::generic_category().message(error));
}

std::filesystem::path folderOf(const std::filesystem::path& file) {
  // A bare name such as "a.txt" has no parent path; "." stands for the working directory, since
  // opening an empty path fails.
  return file.has_parent_path() ? file.parent_path() : ".";
}

// A name beside `file` that no file has yet, made by opening it.
int openFreshBeside(const std::filesystem::path& file, mode_t mode, std::filesystem::path& temporary) {
  static constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  std::uniform_int_distribution<std::size_t> letter(0, kLetters.size() - 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = "." + file.filename().string() + ".";
    for (int i = 0; i < 8; ++i) name += kLetters[letter(random)];
    temporary = folderOf(file) / name;
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    // Only a taken name is worth another try; other errors, such as a missing folder, go straight
    // to the caller. O_EXCL makes the check and the creation one step, so two processes cannot
    // both get the same name.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// The temporary file with its content and permissions, synced and closed.
std::filesystem::path writeTemporary(const std::filesystem::path& file, std::string_view content,
                                     const DurableWrite& how) {
  const mode_t mode = how.permissions ? static_cast<mode_t>(*how.permissions) : 0666;
  std::filesystem::path temporary = how.temporary;
  const int fd = temporary.empty() ? openFreshBeside(file, mode, temporary)
                                   : ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  // Thrown before the try block, so the cleanup below never removes a file this call did not
  // create, such as one that already had the name how.temporary.
  if (fd < 0) failDurably("write", file, errno);
  DurableDescriptor descriptor(fd);
  try {
    // Exactly these permissions, whatever the umask took away.
    if (how.permissions && ::fchmod(fd, mode) != 0) failDurably("write", file, errno);
    // Written until a write takes nothing: a write cut short (a full disk)
    // reports no reason, the next one returns the system's.
    for (std::size_t written = 0; written < content.size();) {
      const ssize_t count = ::write(fd, content.data() + written, content.size() - written);
      if (count < 0 && errno == EINTR) continue;
      // A write that returns 0 sets no errno, so EIO stands in for the reason.
      if (count <= 0) failDurably("write", file, count < 0 ? errno : EIO);
      // A write may take less than it was given: if 4096 of 10000 bytes went out, the next one
      // starts at offset 4096 with 5904 left.
      written += static_cast<std::size_t>(count);
    }
    // Without this the rename could reach the disk before the data does.
    if (!how.sync(fd)) failDurably("write", file, EIO, "the data did not reach the disk");
    // close() can report a write error of its own, so it is checked while the temporary file can
    // still be dropped.
    if (descriptor.close() != 0) failDurably("write", file, errno);
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
  return temporary;
}

// The new name is in the folder's own data: it is durable only once that is
// synced.
void syncFolderOf(const char* step, const std::filesystem::path& file, const SyncToDisk& sync) {
  const DurableDescriptor folder(::open(folderOf(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) failDurably(step, file, errno);
  if (!sync(folder.get())) failDurably(step, file, EIO, "the folder did not reach the disk");
}

}  // namespace

DurableFileError::DurableFileError(std::error_code code, std::string sentence)
    : std::system_error(code), sentence_(std::move(sentence)) {}

bool syncToDisk(int descriptor) {
  int result = 0;
  do {
    result = ::fsync(descriptor);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

void writeFileDurably(const std::filesystem::path& file, std::string_view content, const DurableWrite& how) {
  const std::filesystem::path temporary = writeTemporary(file, content, how);
  if (::rename(temporary.c_str(), file.c_str()) != 0) {
    // Saved first, since unlink may overwrite errno.
    const int error = errno;
    ::unlink(temporary.c_str());
    failDurably("replace", file, error);
  }
  // From here `file` already has the new content: a failed folder sync throws although the
  // replacement is visible.
  syncFolderOf("replace", file, how.sync);
}

bool createFileDurably(const std::filesystem::path& file, std::string_view content, const DurableWrite& how) {
  const std::filesystem::path temporary = writeTemporary(file, content, how);
  // link() never replaces an existing name, unlike rename().
  const int linked = ::link(temporary.c_str(), file.c_str());
  // Saved before the unlink, which runs in both cases: after a successful link the data lives on
  // under `file`.
  const int error = errno;
  ::unlink(temporary.c_str());
  if (linked != 0) {
    if (error == EEXIST) return false;
    failDurably("create", file, error);
  }
  syncFolderOf("create", file, how.sync);
  return true;
}

std::optional<std::string> readWholeFile(const std::filesystem::path& file) {
  const DurableDescriptor descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (descriptor.get() < 0) {
    // Only a missing file gives nullopt; an empty one gives an empty string.
    if (errno == ENOENT) return std::nullopt;
    throw std::system_error(errno, std::generic_category(), "Could not open " + file.string());
  }
  std::string content;
  char buffer[8192];
  for (;;) {
    const ssize_t count = ::read(descriptor.get(), buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) throw std::system_error(errno, std::generic_category(), "Could not read " + file.string());
    if (count == 0) return content;
    content.append(buffer, static_cast<std::size_t>(count));
  }
}

}  // namespace carvelo
