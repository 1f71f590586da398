#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace carvelo::testing {

// Runs `body` in a forked child process, another running copy of the
// program, and gives its wait status: exit 0 when the body returns, 3 when
// it throws, or the signal that ended it.
inline int inAnotherProcess(const std::function<void()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    try {
      body();
    } catch (...) {
      ::_exit(3);
    }
    ::_exit(0);
  }
  int status = 0;
  if (child > 0) ::waitpid(child, &status, 0);
  return status;
}

}  // namespace carvelo::testing
