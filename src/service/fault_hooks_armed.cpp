#include "service/fault_hooks.h"

#include <semaphore.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

// Linked into carvelo-syncd-faults only, ahead of the service library's silent
// definition.
namespace carvelo::service::fault {

void reach(std::string_view stage, std::string_view point) {
  static const std::string named = [] {
    const char* value = std::getenv("CARVELO_SYNCD_FAULT");
    return std::string(value ? value : "");
  }();
  if (named.empty()) return;
  const std::string at = std::string(stage) + ":" + std::string(point);
  // SIGKILL rather than abort(): no handler, no flush, no core file.
  if (named == "abort-" + at) kill(getpid(), SIGKILL);
  static std::atomic<bool> stalled{false};
  if (named != "stall-" + at || stalled.exchange(true)) return;
  // Any thread may take the signal; the semaphore is what a handler may touch.
  static sem_t resumed;
  sem_init(&resumed, 0, 0);
  struct sigaction resume {};
  resume.sa_handler = [](int) { sem_post(&resumed); };
  sigemptyset(&resume.sa_mask);
  sigaction(SIGUSR1, &resume, nullptr);
  const std::string said = "carvelo-syncd: fault: stalled " + at + "\n";
  if (write(STDERR_FILENO, said.data(), said.size()) < 0) return;
  while (sem_wait(&resumed) != 0) {
  }
}

}  // namespace carvelo::service::fault
