/*
 * Puts whole files on disk so that a crash leaves either the finished file or none under its name.
 * Both writers fill and sync a temporary file in the target's folder, then give it the final name:
 * rename() replaces an existing file, link() refuses to. Syncing the folder afterwards makes the
 * new name itself last. Failures surface as std::system_error built from errno.
 */
#include "service/data_folder/durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace carvelo::service {
namespace {

// Reads errno, so it has to be called before another system call can overwrite the value.
[[noreturn]] void fail(const std::string& what, const std::filesystem::path& file) {
  throw std::system_error(errno, std::generic_category(), what + " " + file.string());
}

// Closes on every path out.
struct FileDescriptor {
  int fd;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// A bare name such as "service.json" has an empty parent path, which open() would not accept; "."
// stands for the working folder.
std::filesystem::path folderOf(const std::filesystem::path& file) {
  return file.has_parent_path() ? file.parent_path() : ".";
}

void syncFolder(const std::filesystem::path& folder) {
  const FileDescriptor directory{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (directory.fd < 0 || ::fsync(directory.fd) != 0) fail("Could not sync the folder", folder);
}

// A synced temporary file beside `file`, with its content and permissions.
std::filesystem::path writeTemporary(const std::filesystem::path& file, std::string_view content,
                                     std::filesystem::perms permissions) {
  // The file "keys/tls-key.pem" gets the pattern "keys/.tls-key.pem.XXXXXX". Staying in the same
  // folder keeps both names on one file system, which rename() and link() require.
  std::string pattern = (folderOf(file) / ("." + file.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) fail("Could not create a temporary file for", file);
  // Taken only now, because mkostemp() writes the name it chose into the pattern.
  const std::filesystem::path temporary = pattern;
  try {
    const FileDescriptor guard{fd};
    // fchmod() is not narrowed by the umask, so the file gets exactly the permissions asked for.
    if (::fchmod(fd, static_cast<mode_t>(permissions)) != 0) fail("Could not set the permissions of", temporary);
    std::size_t written = 0;
    while (written < content.size()) {
      const ssize_t count = ::write(fd, content.data() + written, content.size() - written);
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) fail("Could not write", temporary);
      // write() may take less than it was offered: if 4096 of 10000 bytes went out, the next round
      // offers the remaining 5904 from offset 4096.
      written += static_cast<std::size_t>(count);
    }
    if (::fsync(fd) != 0) fail("Could not sync", temporary);
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
  return temporary;
}

}  // namespace

void writeFileDurably(const std::filesystem::path& file, std::string_view content, std::filesystem::perms permissions) {
  const std::filesystem::path temporary = writeTemporary(file, content, permissions);
  if (::rename(temporary.c_str(), file.c_str()) != 0) {
    // unlink() may change errno, so the error of rename() is kept across the cleanup.
    const int error = errno;
    ::unlink(temporary.c_str());
    errno = error;
    fail("Could not put in place", file);
  }
  // If this throws, the new content already stands under the name; only its survival of a crash is
  // uncertain.
  syncFolder(folderOf(file));
}

bool createFileDurably(const std::filesystem::path& file, std::string_view content,
                       std::filesystem::perms permissions) {
  const std::filesystem::path temporary = writeTemporary(file, content, permissions);
  // link() never replaces an existing name, unlike rename().
  const int linked = ::link(temporary.c_str(), file.c_str());
  const int error = errno;
  ::unlink(temporary.c_str());
  // The temporary name is gone on each path by now; after a successful link() the content lives on
  // under the final name.
  if (linked != 0) {
    if (error == EEXIST) return false;
    errno = error;
    fail("Could not put in place", file);
  }
  syncFolder(folderOf(file));
  return true;
}

// An empty file gives an empty string, which callers can tell from the nothing of a missing one.
std::optional<std::string> readWholeFile(const std::filesystem::path& file) {
  const FileDescriptor descriptor{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
  if (descriptor.fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    fail("Could not open", file);
  }
  std::string content;
  char buffer[8192];
  for (;;) {
    const ssize_t count = ::read(descriptor.fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) fail("Could not read", file);
    if (count == 0) return content;
    content.append(buffer, static_cast<std::size_t>(count));
  }
}

}  // namespace carvelo::service
