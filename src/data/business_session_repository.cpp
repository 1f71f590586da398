#include "data/business_session_repository.h"

#include "data/engine_rules.h"
#include "data/ledger_engine.h"
#include "data/mock_business_engine.h"

#include <utility>

namespace carvelo {

BusinessSessionRepository::BusinessSessionRepository(std::shared_ptr<DemoRepository> seed,
                                                     std::shared_ptr<DemoStore> store)
    : seed_(std::move(seed)), store_(std::move(store)) {}

QFuture<SnapshotPtr> BusinessSessionRepository::loadDashboard() {
  return queue_.run<SnapshotPtr>([this] { return load(); });
}

QFuture<SnapshotPtr> BusinessSessionRepository::resetDemoData() {
  return queue_.run<SnapshotPtr>([this] { return reset(); });
}

// The medicine commands share their rules with SessionMedicineRepository:
// both run the same steps of the domain library.
QFuture<SnapshotPtr> BusinessSessionRepository::registerMedicine(
    const RegisterMedicineCommand& command) {
  return mutate([command](const SnapshotPtr& snapshot) {
    return carvelo::registerMedicine(*snapshot, command);
  });
}

QFuture<SnapshotPtr> BusinessSessionRepository::editMedicine(const EditMedicineCommand& command) {
  return mutate([command](const SnapshotPtr& snapshot) {
    return carvelo::editMedicine(*snapshot, command);
  });
}

QFuture<SnapshotPtr> BusinessSessionRepository::addBatch(const AddBatchCommand& command) {
  return mutate([command](const SnapshotPtr& snapshot) {
    return carvelo::addBatch(*snapshot, command);
  });
}

QFuture<SnapshotPtr> BusinessSessionRepository::confirmSale(const CreateSaleCommand& command) {
  return mutate([command](const SnapshotPtr& snapshot) {
    return MockBusinessEngine(snapshot).confirmSale(command);
  });
}

QFuture<SnapshotPtr> BusinessSessionRepository::confirmPurchase(
    const CreatePurchaseCommand& command) {
  return mutate([command](const SnapshotPtr& snapshot) {
    return MockBusinessEngine(snapshot).confirmPurchase(command);
  });
}

QFuture<SnapshotPtr> BusinessSessionRepository::adjustStock(const AdjustStockCommand& command) {
  return mutate([command](const SnapshotPtr& snapshot) {
    return MockBusinessEngine(snapshot).adjustStock(command);
  });
}

QFuture<SnapshotPtr> BusinessSessionRepository::executeLedger(const LedgerCommand& command) {
  return mutate([command](const SnapshotPtr& snapshot) {
    SnapshotPtr next = LedgerEngine(snapshot).execute(command);
    // Returns move stock, so the result must still reconcile.
    engine::validateInventory(*next);
    return next;
  });
}

SnapshotPtr BusinessSessionRepository::load() {
  if (cached_) return cached_;
  if (store_) {
    if (SnapshotPtr stored = store_->load()) {
      cached_ = std::move(stored);
      return cached_;
    }
  }
  SnapshotPtr seeded = seed_->loadDashboard().result();
  if (store_) store_->save(*seeded);
  cached_ = std::move(seeded);
  return cached_;
}

SnapshotPtr BusinessSessionRepository::reset() {
  // A document that cannot be read must fail the reset before anything
  // overwrites it.
  if (store_) store_->load();
  SnapshotPtr seeded = seed_->loadDashboard().result();
  if (store_) store_->save(*seeded);
  cached_ = seeded;
  return seeded;
}

QFuture<SnapshotPtr> BusinessSessionRepository::mutate(Step step) {
  return queue_.run<SnapshotPtr>([this, step = std::move(step)] {
    const SnapshotPtr current = load();
    SnapshotPtr next = step(current);
    // A replay, or a command that changed nothing, is not saved.
    if (next == current) return next;
    if (store_) store_->save(*next);
    cached_ = next;
    return next;
  });
}

}  // namespace carvelo
