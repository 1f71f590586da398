#pragma once

#include "data/repositories.h"
#include "support/large_snapshot.h"

namespace carvelo::bench {

// Serves the generated full-size shop to the screens under measurement.
class LargeShopRepository : public DemoRepository {
 public:
  QFuture<SnapshotPtr> loadDashboard() override { return readySnapshot(largeSnapshot(SnapshotScale::full)); }
  QFuture<SnapshotPtr> resetDemoData() override { return loadDashboard(); }
};

}  // namespace carvelo::bench
