#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace carvelo::service {

// A PostgreSQL lock file of a cluster (postmaster.pid, or the socket's
// .s.PGSQL.5432.lock), whose first line is the process id of the server that
// made it; whether that server still runs, told from /proc.
struct PostmasterLock {
  enum class State {
    absent,     // no lock file
    held,       // its process is a PostgreSQL server of the cluster
    stale,      // its process is gone or provably not a PostgreSQL server of the cluster
    undecided,  // it cannot be read, names no process, or its process cannot be looked at
  };
  State state = State::absent;
  std::filesystem::path file;
  pid_t pid = 0;
  std::string content;  // the file as read
  std::string finding;  // what was found, as a sentence's end: "process 12 is gone"
};

// Reads the lock file and looks at the process it names: a PostgreSQL
// server works in its cluster's folder.
PostmasterLock inspectPostmasterLock(const std::filesystem::path& file, const std::filesystem::path& clusterFolder);

// Removes a stale lock unless it changed since it was read (a server that
// started meanwhile made it); true when removed.
bool removeStaleLock(const PostmasterLock& lock);

}  // namespace carvelo::service
