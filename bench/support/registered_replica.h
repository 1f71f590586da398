#pragma once

#include "core/records/dashboard_snapshot.h"
#include "data/local/local_database.h"

namespace carvelo::bench {

// The sync_entity rows of a replica that stored the shop through synced
// writes: every record registered under the global id the service would
// give it, at version 1, accepted; receipts, expenses and opening balances
// by position (an expense's position is also its service index); the walk-in
// customers of the sales. Runs in the caller's transaction.
void registerEveryRecord(LocalDatabase& database, const DashboardSnapshot& snapshot);

}  // namespace carvelo::bench
