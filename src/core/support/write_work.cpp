/*
 * Keeps one zero-initialised set of counters per thread, created on first use, so counting needs
 * no lock.
 */
#include "core/support/write_work.h"

namespace carvelo {

WriteWork& writeWork() {
  thread_local WriteWork work;
  return work;
}

}  // namespace carvelo
