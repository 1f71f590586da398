#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace carvelo::bench {

// carvelo-syncd as a child process, its output and errors on one pipe. As
// root it runs as nobody, since the service refuses root.
class SyncdChild {
 public:
  explicit SyncdChild(const std::vector<std::string>& arguments);
  ~SyncdChild();  // kills a child still running
  SyncdChild(const SyncdChild&) = delete;
  SyncdChild& operator=(const SyncdChild&) = delete;

  // Reads output until it holds the text (true) or the child closed it (false).
  bool readUntil(const std::string& text);
  // Asks the child to stop (SIGTERM) and waits for it; its exit code, or -1.
  int stop();

  pid_t pid() const { return pid_; }
  const std::string& output() const { return output_; }

 private:
  pid_t pid_ = -1;
  int pipe_ = -1;
  bool ended_ = false;
  std::string output_;
};

// The resident set of a process in MiB, from /proc; 0 when unreadable.
double residentMiB(pid_t pid);

}  // namespace carvelo::bench
