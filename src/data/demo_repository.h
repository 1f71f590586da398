#pragma once

#include "core/async/ready_futures.h"
#include "data/repositories.h"

namespace carvelo {

// The built-in demo data: a small pharmacy from the end of July to November
// 2026, fixed at the reference date 2026-11-10, with something for every
// view to show (expired, expiring and low batches, unpaid sales, a pending
// sale line, a rejected purchase line, an adjustment).
SnapshotPtr builtInDemoSnapshot();

// The seed of the in-memory repository: every load builds the data afresh.
class FakeDemoRepository : public DemoRepository {
 public:
  QFuture<SnapshotPtr> loadDashboard() override { return readyFuture(builtInDemoSnapshot()); }
  QFuture<SnapshotPtr> resetDemoData() override { return loadDashboard(); }
};

}  // namespace carvelo
