/*
 * Decides whether a PostgreSQL lock file still belongs to a live server of a given cluster, and
 * removes one that does not. inspectPostmasterLock reads the process id from the file, then
 * narrows the case down through /proc: whether the process exists, what program it runs, which
 * folder it works in and, failing that, who owns it. A check that settles the matter returns
 * through judged() at once, and doubt ends as undecided, not stale. removeStaleLock relies on the
 * content saved by that inspection.
 */
#include "service/store/postmaster_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>

namespace carvelo::service {
namespace {

namespace fs = std::filesystem;

// The whole file, or nullopt with errno set.
std::optional<std::string> lockFileText(const fs::path& file) {
  // Files in /proc report a size of 0, so the text is read until the end of the stream instead of
  // by size.
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[4096];
  ssize_t count = 0;
  while ((count = read(fd, buffer, sizeof buffer)) != 0) {
    if (count < 0) {
      if (errno == EINTR) continue;
      // close() may change errno, and the callers tell a missing file or process from an
      // unreadable one by it.
      const int error = errno;
      close(fd);
      errno = error;
      return std::nullopt;
    }
    text.append(buffer, static_cast<std::size_t>(count));
  }
  close(fd);
  return text;
}

// Works on a copy, so the file, pid and content gathered so far stay in the answer.
PostmasterLock judged(PostmasterLock lock, PostmasterLock::State state, const std::string& finding) {
  lock.state = state;
  lock.finding = finding;
  return lock;
}

// What a process runs, from its command line.
std::string programOf(const std::string& commandLine) {
  // Arguments in cmdline are separated by NUL bytes: "/opt/pg/bin/postgres", NUL, "-D" yields
  // "postgres". Without a NUL the whole text is taken.
  const std::string first = commandLine.substr(0, commandLine.find('\0'));
  // A server process's title replaces its arguments: "postgres: checkpointer ".
  if (first.rfind("postgres: ", 0) == 0) return "postgres";
  return fs::path(first).filename().string();
}

// The real user id of a process, from its status; -1 when it cannot be read.
long ownerOf(const fs::path& proc) {
  const std::optional<std::string> status = lockFileText(proc / "status");
  const std::size_t at = status ? status->find("\nUid:\t") : std::string::npos;
  if (at == std::string::npos) return -1;
  long uid = -1;
  // Skips the 6 characters of the searched text, from the newline to the tab; the first number
  // after them is the real user id.
  const char* from = status->data() + at + 6;
  std::from_chars(from, status->data() + status->size(), uid);
  return uid;
}

bool sameFolder(const fs::path& a, const fs::path& b) {
  std::error_code error;
  // Compares the files behind the paths, so a symbolic link or another spelling of the same folder
  // still matches.
  return fs::equivalent(a, b, error);
}

}  // namespace

PostmasterLock inspectPostmasterLock(const fs::path& file, const fs::path& clusterFolder) {
  using State = PostmasterLock::State;
  PostmasterLock lock;
  lock.file = file;
  const std::optional<std::string> text = lockFileText(file);
  if (!text) {
    // A missing file is the ordinary case: the untouched lock already says absent.
    if (errno == ENOENT) return lock;
    return judged(lock, State::undecided, std::string("it cannot be read (") + std::strerror(errno) + ")");
  }
  lock.content = *text;
  const std::string firstLine = text->substr(0, text->find('\n'));
  const char* end = firstLine.data() + firstLine.size();
  // The whole line must be a positive number: "12x" stops at the x, while an empty line or a
  // number too large for pid_t leaves pid at 0.
  if (std::from_chars(firstLine.data(), end, lock.pid).ptr != end || lock.pid <= 0) {
    return judged(lock, State::undecided, "it names no process (its first line is \"" + firstLine + "\")");
  }
  const std::string process = "process " + std::to_string(lock.pid);
  const fs::path proc = fs::path("/proc") / std::to_string(lock.pid);
  const std::optional<std::string> processStat = lockFileText(proc / "stat");
  if (!processStat) {
    // A process can end between opening its file and reading it, which gives ESRCH instead of
    // ENOENT. The same may happen before cmdline is read below, so both reads make this check.
    if (errno == ENOENT || errno == ESRCH) return judged(lock, State::stale, process + " is gone");
    return judged(lock, State::undecided, process + " cannot be looked at (" + std::strerror(errno) + ")");
  }
  // "pid (name) S ...": a zombie has ended and only waits for its parent.
  const std::size_t nameEnd = processStat->rfind(')');
  // The search runs from the end because the name itself may contain a parenthesis: in "12 (a) b)
  // Z" only the last one closes it.
  if (nameEnd != std::string::npos && processStat->compare(nameEnd, 3, ") Z") == 0) {
    return judged(lock, State::stale, process + " has ended");
  }
  const std::optional<std::string> commandLine = lockFileText(proc / "cmdline");
  if (!commandLine) {
    if (errno == ENOENT || errno == ESRCH) return judged(lock, State::stale, process + " is gone");
    return judged(lock, State::undecided, process + " cannot be looked at (" + std::strerror(errno) + ")");
  }
  const std::string program = programOf(*commandLine);
  if (program != "postgres" && program != "postmaster") {
    // Reached when the process id was given to another program after the server ended. A kernel
    // task has an empty command line, hence the empty name.
    return judged(lock, State::stale,
                  process + " is " + (program.empty() ? "a kernel task" : program) + ", not a PostgreSQL server");
  }
  // A PostgreSQL server works in its data folder, which its user must own.
  std::error_code error;
  const fs::path folder = fs::read_symlink(proc / "cwd", error);
  if (!error) {
    if (sameFolder(folder, clusterFolder)) return judged(lock, State::held, process + " is its server");
    return judged(lock, State::stale, process + " is the PostgreSQL server of " + folder.string());
  }
  struct stat cluster {};
  const long owner = ownerOf(proc);
  // Without access to the working folder, ownership can still rule the server out: one run by user
  // 999 cannot serve a folder owned by user 1000. Equal owners prove nothing, so that case stays
  // undecided.
  if (owner >= 0 && stat(clusterFolder.c_str(), &cluster) == 0 && static_cast<long>(cluster.st_uid) != owner) {
    return judged(lock, State::stale, process + " is a PostgreSQL server of another user");
  }
  return judged(lock, State::undecided,
                process + " is a PostgreSQL server whose folder cannot be looked at (" + error.message() + ")");
}

bool removeStaleLock(const PostmasterLock& lock) {
  const std::optional<std::string> now = lockFileText(lock.file);
  // The full content is compared, not just the process id. The state is not looked at here, so the
  // caller must pass only a lock judged stale.
  if (!now || *now != lock.content) return false;
  std::error_code error;
  // Also false when the file is already gone or cannot be removed.
  return fs::remove(lock.file, error);
}

}  // namespace carvelo::service
