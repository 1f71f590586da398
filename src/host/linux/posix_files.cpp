#include "linux/posix_files.h"

#include "plain/durable_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace carvelo::host {
namespace {

class FlockLock final : public StateLock {
 public:
  explicit FlockLock(int fd) : fd_(fd) {}
  ~FlockLock() override { ::close(fd_); }

 private:
  int fd_;
};

// The state file's data must reach the disk before the rename; the folder's
// sync after it only makes the rename itself durable, and the new file is in
// place either way.
bool SyncStateFile(int descriptor) {
  struct stat info {};
  const bool folder = ::fstat(descriptor, &info) == 0 && S_ISDIR(info.st_mode);
  return syncToDisk(descriptor) || folder;
}

}  // namespace

bool EnsureDirectoryNoFollow(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::unique_ptr<StateLock> LockFileExclusively(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<FlockLock>(fd);
}

FileRead ReadFileNoFollow(const std::string& path, size_t maxBytes) {
  // Non-blocking so that a FIFO planted under the name cannot stall us.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {errno == ENOENT ? ReadStatus::notFound : ReadStatus::failed, {}};
  FileRead result;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0 &&
      static_cast<size_t>(info.st_size) <= maxBytes) {
    std::string bytes(static_cast<size_t>(info.st_size), '\0');
    size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    char extra = 0;
    if (got == bytes.size() && ::read(fd, &extra, 1) == 0) {
      result = {ReadStatus::ok, std::move(bytes)};
    }
  }
  ::close(fd);
  return result;
}

bool ReplaceFileAtomically(const std::string& path, const std::string& bytes) {
  const std::string temporary = path + ".tmp";
  // A leftover temporary file, or a link planted under its name, is removed
  // (the link itself, never its target) and the file made afresh.
  if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) return false;
  try {
    writeFileDurably(path, bytes, {.temporary = temporary, .permissions = kOwnerReadWrite, .sync = &SyncStateFile});
  } catch (const DurableFileError&) {
    return false;
  }
  return true;
}

PathState QueryPathStateNoFollow(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0) return PathState::exists;
  return errno == ENOENT ? PathState::notFound : PathState::unreadable;
}

bool RemoveFileNoFollow(const std::string& path) { return ::unlink(path.c_str()) == 0; }

}  // namespace carvelo::host
