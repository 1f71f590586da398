#pragma once

#include "app/app_scope.h"
#include "core/async/ready_futures.h"
#include "data/business_session_repository.h"
#include "data/demo_repository.h"
#include "support/wait_until.h"
#include "ui/app/widget_test_support.h"

#include <QFuture>
#include <QTest>

#include <functional>
#include <memory>

namespace carvelo::testing {

// Hands the future back after the wait, so a caller can read its result in the same expression.
template <typename T>
QFuture<T> settled(QFuture<T> future) {
  waitUntil([&] { return future.isFinished(); });
  return future;
}

// An in-memory session over the built-in demo data, without a store.
inline std::shared_ptr<BusinessSessionRepository> demoSession() {
  return std::make_shared<BusinessSessionRepository>(std::make_shared<FakeDemoRepository>());
}

// The built-in data with the given ledger settings.
inline SnapshotPtr demoWithSettings(const StringMap& settings) {
  const SnapshotPtr base = builtInDemoSnapshot();
  return base->copyWith(SnapshotChanges{.ledger = base->ledger().copyWith(LedgerChanges{.settings = settings})});
}

// A seed that starts the in-memory session from a given snapshot.
class FixedSeed : public DemoRepository {
 public:
  explicit FixedSeed(SnapshotPtr snapshot) : snapshot_(std::move(snapshot)) {}
  QFuture<SnapshotPtr> loadDashboard() override { return readyFuture(snapshot_); }
  // A reset leads back to the given snapshot, not to the built-in data.
  QFuture<SnapshotPtr> resetDemoData() override { return loadDashboard(); }

 private:
  SnapshotPtr snapshot_;
};

inline std::shared_ptr<BusinessSessionRepository> sessionOver(SnapshotPtr snapshot) {
  return std::make_shared<BusinessSessionRepository>(std::make_shared<FixedSeed>(std::move(snapshot)));
}

// Serves fixed snapshots and records every ledger command.
class RecordingLedgerRepository : public LedgerRepository {
 public:
  // Loading, resetting and each command answer with the built-in snapshot, whatever was sent
  // before.
  QFuture<SnapshotPtr> loadDashboard() override { return readyFuture(builtInDemoSnapshot()); }
  QFuture<SnapshotPtr> resetDemoData() override { return loadDashboard(); }
  QFuture<SnapshotPtr> registerMedicine(const RegisterMedicineCommand&) override { return loadDashboard(); }
  QFuture<SnapshotPtr> editMedicine(const EditMedicineCommand&) override { return loadDashboard(); }
  QFuture<SnapshotPtr> addBatch(const AddBatchCommand&) override { return loadDashboard(); }
  QFuture<SnapshotPtr> confirmSale(const CreateSaleCommand&) override { return loadDashboard(); }
  QFuture<SnapshotPtr> confirmPurchase(const CreatePurchaseCommand&) override { return loadDashboard(); }
  QFuture<SnapshotPtr> adjustStock(const AdjustStockCommand&) override { return loadDashboard(); }
  QFuture<SnapshotPtr> executeLedger(const LedgerCommand& command) override {
    // Counts the call and leaves the command's content aside, so a test can tell how often one was
    // sent but not what was in it.
    ++ledgerCalls;
    (void)command;
    return loadDashboard();
  }
  int ledgerCalls = 0;
};

}  // namespace carvelo::testing
