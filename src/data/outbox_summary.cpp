/*
 * Adds up the two waiting states; a state missing from the map counts as zero, without being
 * inserted.
 */
#include "data/outbox_summary.h"

namespace carvelo {

std::int64_t waitingOperations(const OutboxSummary& summary) {
  std::int64_t waiting = 0;
  for (const char* state : {"blocked", "pending"}) {
    const auto found = summary.find(QString::fromLatin1(state));
    if (found != summary.end()) waiting += found->second;
  }
  return waiting;
}

}  // namespace carvelo
