#pragma once

#include "core/async/ready_futures.h"
#include "data/repositories.h"

#include <utility>

namespace carvelo {

// The smallest repository: it only hands out one fixed snapshot. It seeds
// the in-memory repository that runs one write of a workspace database.
class SnapshotSeed : public DemoRepository {
 public:
  explicit SnapshotSeed(SnapshotPtr snapshot) : snapshot_(std::move(snapshot)) {}

  QFuture<SnapshotPtr> loadDashboard() override { return readyFuture(snapshot_); }
  // Nothing to return to but the one snapshot.
  QFuture<SnapshotPtr> resetDemoData() override { return readyFuture(snapshot_); }

 private:
  SnapshotPtr snapshot_;
};

}  // namespace carvelo
