/*
 * Runs carvelo-syncd as a child process and gives tests its output, exit status and scratch
 * folder. The constructor forks, drops root where asked, and hands over the input; readUntil then
 * collects output into text_ until an expected line appears, and finish drains the rest and reaps
 * the child. status_ stays at -2 until finish has run, which is how the destructor knows that a
 * child may still need killing.
 */
#include "service/support/syncd_process.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>

namespace carvelo::testing {

namespace fs = std::filesystem;

SyncdProcess::SyncdProcess(const std::vector<std::string>& arguments, const SyncdLaunch& launch) {
  std::vector<std::string> command = {launch.program};
  command.insert(command.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv points into the strings of command, so command must be complete before this loop and stay
  // unchanged until the exec.
  for (std::string& argument : command) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const bool asNobody = geteuid() == 0 && !launch.asRoot;
  const passwd* nobody = asNobody ? getpwnam("nobody") : nullptr;
  if (asNobody && nobody == nullptr) return;
  const uid_t nobodyUid = asNobody ? nobody->pw_uid : 0;
  const gid_t nobodyGid = asNobody ? nobody->pw_gid : 0;
  int fds[2];
  int inputFds[2];
  if (pipe(fds) != 0) return;
  if (pipe(inputFds) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    dup2(fds[1], STDOUT_FILENO);
    dup2(fds[1], STDERR_FILENO);
    dup2(inputFds[0], STDIN_FILENO);
    // The child must drop its copy of its own input's write end, or it would never see the end of
    // that input.
    close(fds[0]);
    close(fds[1]);
    close(inputFds[0]);
    close(inputFds[1]);
    if (!launch.fault.empty()) setenv("CARVELO_SYNCD_FAULT", launch.fault.c_str(), 1);
    // Applied after the fault variable, so an entry of the same name here wins.
    for (const auto& [name, value] : launch.environment) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    // Opened before the switch to nobody, who may not enter the checkout
    // that holds the program, and run by its descriptor.
    const int program = open(launch.program.c_str(), O_RDONLY | O_CLOEXEC);
    if (program < 0) _exit(127);
    char here[4096];
    const bool placed = getcwd(here, sizeof here) != nullptr;
    // Groups before user: once setuid succeeds, the process may no longer change its groups.
    if (asNobody && (setgroups(0, nullptr) != 0 || setgid(nobodyGid) != 0 || setuid(nobodyUid) != 0)) {
      _exit(126);
    }
    // A folder nobody may not enter (a private checkout) would leave the
    // service and its PostgreSQL tools without a working folder.
    if ((!placed || access(here, X_OK) != 0) && chdir("/") != 0) _exit(126);
    fexecve(program, argv.data(), environ);
    // Reached only when the exec fails.
    _exit(127);
  }
  // While the parent held this end open, reading the output would never reach its end, even after
  // the child exited.
  close(fds[1]);
  close(inputFds[0]);
  // Small enough for the pipe's buffer; closing ends the program's input. A
  // program that already ended must not take the test down with SIGPIPE.
  if (!launch.input.empty()) {
    // Applies to the whole test process and stays in force after the constructor.
    std::signal(SIGPIPE, SIG_IGN);
    const ssize_t written = write(inputFds[1], launch.input.data(), launch.input.size());
    static_cast<void>(written);
  }
  close(inputFds[1]);
  output_ = fds[0];
}

SyncdProcess::~SyncdProcess() {
  if (output_ >= 0) close(output_);
  // Kills and reaps a child the test left running. After finish the status is -1 or higher, and
  // the pid must not be signalled again because the system may have reused it.
  if (pid_ > 0 && status_ < -1) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

bool SyncdProcess::readUntil(const std::string& text) {
  char buffer[512];
  // Searches everything collected so far, so a text split across two reads is found and one that
  // arrived earlier returns at once without reading.
  while (text_.find(text) == std::string::npos) {
    const ssize_t count = read(output_, buffer, sizeof buffer);
    if (count <= 0) return false;
    text_.append(buffer, static_cast<std::size_t>(count));
  }
  return true;
}

int SyncdProcess::finish() {
  // Log text holds no NUL character, so this reads until the program closes its output. It has to
  // come before waitpid, as a child blocked on a full pipe would never exit.
  readUntil(std::string(1, '\0'));
  int status = 0;
  waitpid(pid_, &status, 0);
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return status_;
}

void SyncdProcess::signal(int number) { kill(pid_, number); }

Finished runSyncd(const std::vector<std::string>& arguments, const std::string& input) {
  SyncdProcess process(arguments, SyncdLaunch{.input = input});
  const int status = process.finish();
  return {status, process.output()};
}

std::string contentOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string between(const std::string& text, const std::string& start, const std::string& end) {
  const std::size_t at = text.find(start);
  if (at == std::string::npos) return {};
  const std::size_t from = at + start.size();
  // Taking "a=1;b=2" with "a=" and ";" gives "1". Without a later end, the rest of the text is
  // returned.
  return text.substr(from, text.find(end, from) - from);
}

std::uint16_t listeningPort(const std::string& output) {
  const std::string said = "listening on 127.0.0.1:";
  const std::size_t at = output.find(said);
  // stoi stops at the first character that is not a digit, so text after the port does no harm. 0
  // means the line has not been logged.
  return at == std::string::npos ? 0 : static_cast<std::uint16_t>(std::stoi(output.substr(at + said.size())));
}

void SyncdFolderTest::SetUp() {
  std::string pattern = (fs::temp_directory_path() / "carvelo-syncd-XXXXXX").string();
  root_ = mkdtemp(pattern.data());
  // mkdtemp leaves the folder to root alone, so the service running as nobody could not enter it
  // without this change of owner.
  if (geteuid() == 0) {
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    ASSERT_EQ(chown(root_.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  }
  dataFolder_ = (root_ / "data").string();
}

void SyncdFolderTest::TearDown() {
  std::error_code error;
  fs::remove_all(root_, error);
}

}  // namespace carvelo::testing
