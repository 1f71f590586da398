#pragma once

#include "core/async/ready_futures.h"
#include "data/repositories.h"
#include "support/large_snapshot.h"

#include <functional>
#include <utility>

namespace carvelo::bench {

// Serves a generated shop to the screens under measurement: the full-size
// three-year shop unless given another source.
class LargeShopRepository : public DemoRepository {
 public:
  using Source = std::function<SnapshotPtr()>;

  explicit LargeShopRepository(Source source = [] { return largeSnapshot(SnapshotScale::full); })
      : source_(std::move(source)) {}

  QFuture<SnapshotPtr> loadDashboard() override { return readyFuture(source_()); }
  QFuture<SnapshotPtr> resetDemoData() override { return loadDashboard(); }

 private:
  Source source_;
};

}  // namespace carvelo::bench
