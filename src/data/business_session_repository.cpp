#include "data/business_session_repository.h"

#include "core/async/futures.h"
#include "core/engine/apply_command.h"
#include "data/demo_store.h"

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

QFuture<SnapshotPtr> BusinessSessionRepository::registerMedicine(const RegisterMedicineCommand& command) {
  return apply(command);
}

QFuture<SnapshotPtr> BusinessSessionRepository::editMedicine(const EditMedicineCommand& command) {
  return apply(command);
}

QFuture<SnapshotPtr> BusinessSessionRepository::addBatch(const AddBatchCommand& command) { return apply(command); }

QFuture<SnapshotPtr> BusinessSessionRepository::confirmSale(const CreateSaleCommand& command) { return apply(command); }

QFuture<SnapshotPtr> BusinessSessionRepository::confirmPurchase(const CreatePurchaseCommand& command) {
  return apply(command);
}

QFuture<SnapshotPtr> BusinessSessionRepository::adjustStock(const AdjustStockCommand& command) {
  return apply(command);
}

QFuture<SnapshotPtr> BusinessSessionRepository::executeLedger(const LedgerCommand& command) { return apply(command); }

SnapshotPtr BusinessSessionRepository::load() {
  if (cached_) return cached_;
  if (store_) {
    if (SnapshotPtr stored = store_->load()) {
      cached_ = std::move(stored);
      return cached_;
    }
  }
  SnapshotPtr seeded = awaitResult(seed_->loadDashboard());
  try {
    save(*seeded);
  } catch (const DemoDocumentChangedException&) {
    // Another copy stored its document first; that one is the state.
    if (cached_) return cached_;
    throw;
  }
  cached_ = std::move(seeded);
  return cached_;
}

SnapshotPtr BusinessSessionRepository::reset() {
  // A document that cannot be read must fail the reset before anything
  // overwrites it.
  if (store_) store_->load();
  SnapshotPtr seeded = awaitResult(seed_->loadDashboard());
  save(*seeded);
  cached_ = seeded;
  return seeded;
}

void BusinessSessionRepository::save(const DashboardSnapshot& snapshot) {
  if (!store_) return;
  try {
    store_->save(snapshot);
  } catch (const DemoDocumentChangedException&) {
    // Another running copy saved first: its document becomes this one's
    // state, and the refused change reaches its caller.
    cached_ = store_->load();
    throw;
  }
}

QFuture<SnapshotPtr> BusinessSessionRepository::apply(BusinessCommand command) {
  return queue_.run<SnapshotPtr>([this, command = std::move(command)] {
    const SnapshotPtr current = load();
    SnapshotPtr next = applyCommand(current, command);
    // A replay, or a command that changed nothing, is not saved.
    if (next == current) return next;
    save(*next);
    cached_ = next;
    return next;
  });
}

}  // namespace carvelo
