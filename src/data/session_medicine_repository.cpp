/*
 * Keeps one snapshot in memory and runs the medicine commands against it. The public methods only
 * queue work and return its future; the seed is awaited and cached_ is read and replaced on the
 * queue's single thread, so the cache needs no lock.
 */
#include "data/session_medicine_repository.h"

#include "core/async/futures.h"

#include <utility>

namespace carvelo {

SessionMedicineRepository::SessionMedicineRepository(std::shared_ptr<DemoRepository> seed) : seed_(std::move(seed)) {}

QFuture<SnapshotPtr> SessionMedicineRepository::loadDashboard() {
  return queue_.run<SnapshotPtr>([this] { return load(); });
}

QFuture<SnapshotPtr> SessionMedicineRepository::resetDemoData() {
  return queue_.run<SnapshotPtr>([this] {
    // A failed reset throws here, so the cache keeps its earlier snapshot.
    SnapshotPtr snapshot = awaitResult(seed_->resetDemoData());
    cached_ = snapshot;
    return snapshot;
  });
}

QFuture<SnapshotPtr> SessionMedicineRepository::registerMedicine(const RegisterMedicineCommand& command) {
  // The command is captured by copy, since the caller's reference may be gone when the queue
  // reaches it.
  return mutate([command](const DashboardSnapshot& snapshot) { return carvelo::registerMedicine(snapshot, command); });
}

QFuture<SnapshotPtr> SessionMedicineRepository::editMedicine(const EditMedicineCommand& command) {
  return mutate([command](const DashboardSnapshot& snapshot) { return carvelo::editMedicine(snapshot, command); });
}

QFuture<SnapshotPtr> SessionMedicineRepository::addBatch(const AddBatchCommand& command) {
  return mutate([command](const DashboardSnapshot& snapshot) { return carvelo::addBatch(snapshot, command); });
}

SnapshotPtr SessionMedicineRepository::load() {
  if (!cached_) cached_ = awaitResult(seed_->loadDashboard());
  return cached_;
}

QFuture<SnapshotPtr> SessionMedicineRepository::mutate(std::function<SnapshotPtr(const DashboardSnapshot&)> step) {
  return queue_.run<SnapshotPtr>([this, step = std::move(step)] {
    // A step that throws skips the assignment below.
    SnapshotPtr next = step(*load());
    cached_ = next;
    return next;
  });
}

}  // namespace carvelo
