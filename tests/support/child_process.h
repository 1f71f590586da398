#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

extern char** environ;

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

// Runs the program `arguments` name first, with these arguments and this
// process's environment, and gives its wait status (-1 when it did not start).
inline int runProgram(std::vector<std::string> arguments) {
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  if (::posix_spawn(&child, argv.front(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  ::waitpid(child, &status, 0);
  return status;
}

}  // namespace carvelo::testing
