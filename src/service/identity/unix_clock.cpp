/*
 * Supplies a clock that reads the host's system time, cut to whole seconds, on every call.
 */
#include "service/identity/unix_clock.h"

#include <chrono>

namespace carvelo::service {

UnixClock systemUnixClock() {
  return [] {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
}

}  // namespace carvelo::service
