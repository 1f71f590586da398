#pragma once

#include "core/records/dashboard_snapshot.h"

namespace carvelo {

// Builds, side by side, every lookup of the snapshot's index that a write
// reads: the engines' checks, the stock reconciliation, the new-id checks
// and the record effects. A snapshot read from storage has none of them;
// built here, once, a write derives them for the snapshot it makes
// instead of walking the history again.
void buildWriteLookups(const DashboardSnapshot& snapshot);

}  // namespace carvelo
