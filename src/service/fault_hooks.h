#pragma once

// Fault hooks of the test build: carvelo-syncd-faults is compiled with
// CARVELO_SERVICE_FAULT_HOOKS, and the environment variable
// CARVELO_SYNCD_FAULT names the one hook that fires, as ACTION-STAGE:POINT:
//
//   abort-after-commit:approve-device   dies at once, as a crash would
//   stall-before-commit:register-device waits, its transaction open, until killed
//   stall-before-answer:/v1/shops/{shopId}/devices/register
//   abort-before-answer:/v1/shops/{shopId}/sync/push   dies after the push's COMMIT
//   stall-before-commit:push
//
// A stall says so on stderr first, so a test knows when to kill, or to cut
// the database away and send SIGUSR1, which lets the stalled request go on.
// Only the first request that reaches it stalls, so a retry goes through. In
// every other build a hook compiles to nothing and its arguments are not
// evaluated.

#ifdef CARVELO_SERVICE_FAULT_HOOKS

#include <semaphore.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <string_view>

namespace carvelo::service::fault {

inline void reach(std::string_view stage, std::string_view point) {
  static const std::string named = [] {
    const char* value = std::getenv("CARVELO_SYNCD_FAULT");
    return std::string(value ? value : "");
  }();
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

#define CARVELO_FAULT_HOOK(stage, point) ::carvelo::service::fault::reach(stage, point)

#else

#define CARVELO_FAULT_HOOK(stage, point) static_cast<void>(0)

#endif
