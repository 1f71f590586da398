#include "service/syncd_child.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

namespace carvelo::bench {

SyncdChild::SyncdChild(const std::vector<std::string>& arguments) {
  std::vector<std::string> command = {CARVELO_SYNCD_PATH};
  command.insert(command.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : command) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const bool asNobody = geteuid() == 0;
  const passwd* nobody = asNobody ? getpwnam("nobody") : nullptr;
  if (asNobody && nobody == nullptr) return;
  const uid_t nobodyUid = asNobody ? nobody->pw_uid : 0;
  const gid_t nobodyGid = asNobody ? nobody->pw_gid : 0;
  int fds[2];
  if (pipe(fds) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    dup2(fds[1], STDOUT_FILENO);
    dup2(fds[1], STDERR_FILENO);
    close(fds[0]);
    close(fds[1]);
    // Opened before the switch to nobody, who may not enter the checkout
    // that holds the program, and run by its descriptor.
    const int program = open(command.front().c_str(), O_RDONLY | O_CLOEXEC);
    if (program < 0) _exit(127);
    char here[4096];
    const bool placed = getcwd(here, sizeof here) != nullptr;
    if (asNobody && (setgroups(0, nullptr) != 0 || setgid(nobodyGid) != 0 || setuid(nobodyUid) != 0)) _exit(126);
    // A folder nobody may not enter (a private checkout) would leave the
    // service and its PostgreSQL tools without a working folder.
    if ((!placed || access(here, X_OK) != 0) && chdir("/") != 0) _exit(126);
    fexecve(program, argv.data(), environ);
    _exit(127);
  }
  close(fds[1]);
  pipe_ = fds[0];
}

SyncdChild::~SyncdChild() {
  if (pid_ > 0 && !ended_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (pipe_ >= 0) close(pipe_);
}

bool SyncdChild::readUntil(const std::string& text) {
  char buffer[512];
  while (output_.find(text) == std::string::npos) {
    const ssize_t count = read(pipe_, buffer, sizeof buffer);
    if (count <= 0) return false;
    output_.append(buffer, static_cast<std::size_t>(count));
  }
  return true;
}

int SyncdChild::stop() {
  if (pid_ <= 0 || ended_) return -1;
  kill(pid_, SIGTERM);
  readUntil(std::string(1, '\0'));  // to the end of its output
  int status = 0;
  waitpid(pid_, &status, 0);
  ended_ = true;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double residentMiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;  // kB
  }
  return 0;
}

}  // namespace carvelo::bench
