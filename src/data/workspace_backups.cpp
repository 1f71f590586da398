/*
 * Adds up the outbox groups other than "accepted", leaving the wire outbox counts out.
 */
#include "data/workspace_backups.h"

namespace carvelo {

std::int64_t RecoverySummary::unsynced() const {
  std::int64_t total = 0;
  for (const auto& [state, count] : outboxCounts) {
    if (state != QLatin1String("accepted")) total += count;
  }
  return total;
}

}  // namespace carvelo
