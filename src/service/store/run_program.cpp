/*
 * Runs other programs as child processes and waits for each to end. Both entry points go through
 * spawn(), which wires up the descriptors, and then waitForExit(), which reaps the child.
 */
#include "service/store/run_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace carvelo::service {
namespace {

// The pointers borrow the strings' storage, so arguments must outlive the result; the closing null
// ends argv.
std::vector<char*> argumentPointers(const std::vector<std::string>& arguments) {
  std::vector<char*> pointers;
  for (const std::string& argument : arguments) pointers.push_back(const_cast<char*>(argument.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// Spawns with stdin from /dev/null and stdout to outFd (stderr too when errFd is set).
pid_t spawn(const std::vector<std::string>& arguments, int outFd, int errFd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
  if (errFd >= 0) posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
  std::vector<char*> argv = argumentPointers(arguments);
  pid_t pid = -1;
  // posix_spawnp returns an error number instead of setting errno, so success is 0.
  const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return failed == 0 ? pid : -1;
}

int waitForExit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // An exit with status 3 gives 3; death by a signal gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int runProgram(const std::vector<std::string>& arguments, const std::filesystem::path& outputFile) {
  if (arguments.empty()) return -1;
  // O_CLOEXEC closes this descriptor in the child, while the dup2 copies on stdout and stderr stay
  // open.
  const int output = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (output < 0) return -1;
  const pid_t pid = spawn(arguments, output, output);
  close(output);
  return pid < 0 ? -1 : waitForExit(pid);
}

std::string firstOutputLine(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return {};
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return {};
  const pid_t pid = spawn(arguments, pipeFds[1], -1);
  // While the parent held this write end, the read loop below would never see end of file.
  close(pipeFds[1]);
  std::string output;
  char buffer[512];
  ssize_t count = 0;
  // Reads past the first line to the end, so the child never blocks on a full pipe.
  while ((count = read(pipeFds[0], buffer, sizeof buffer)) != 0) {
    if (count < 0) {
      if (errno == EINTR) continue;
      break;
    }
    output.append(buffer, static_cast<std::size_t>(count));
  }
  close(pipeFds[0]);
  if (pid < 0 || waitForExit(pid) != 0) return {};
  return output.substr(0, output.find('\n'));
}

}  // namespace carvelo::service
