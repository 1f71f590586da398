#pragma once

#include "core/engine/apply_command.h"
#include "data/demo_store.h"
#include "data/operation_queue.h"
#include "data/repositories.h"

#include <functional>
#include <memory>

namespace carvelo {

// The executor of every write: it holds the current snapshot, runs each
// command through its engine and, with a store, saves every new snapshot.
// Operations run one at a time in call order; a failure reaches only its own
// caller and leaves the snapshot (and the store) as they were.
class BusinessSessionRepository : public LedgerRepository {
 public:
  // `seed` gives the first snapshot and the state a reset returns to; the
  // store is optional.
  explicit BusinessSessionRepository(std::shared_ptr<DemoRepository> seed, std::shared_ptr<DemoStore> store = nullptr);

  // Whether every new snapshot is saved to a document store.
  bool hasStore() const { return store_ != nullptr; }

  QFuture<SnapshotPtr> loadDashboard() override;
  QFuture<SnapshotPtr> resetDemoData() override;

  QFuture<SnapshotPtr> registerMedicine(const RegisterMedicineCommand& command) override;
  QFuture<SnapshotPtr> editMedicine(const EditMedicineCommand& command) override;
  QFuture<SnapshotPtr> addBatch(const AddBatchCommand& command) override;

  QFuture<SnapshotPtr> confirmSale(const CreateSaleCommand& command) override;
  QFuture<SnapshotPtr> confirmPurchase(const CreatePurchaseCommand& command) override;
  QFuture<SnapshotPtr> adjustStock(const AdjustStockCommand& command) override;

  QFuture<SnapshotPtr> executeLedger(const LedgerCommand& command) override;

 private:
  // These run on the queue only.
  SnapshotPtr load();
  SnapshotPtr reset();
  // Saves to the store, if any; when another running copy changed the
  // document, loads that one and raises DemoDocumentChangedException.
  void save(const DashboardSnapshot& snapshot);
  QFuture<SnapshotPtr> apply(BusinessCommand command);

  std::shared_ptr<DemoRepository> seed_;
  std::shared_ptr<DemoStore> store_;
  SnapshotPtr cached_;
  // Last: destroyed first, so pending operations finish while the rest lives.
  OperationQueue queue_;
};

}  // namespace carvelo
