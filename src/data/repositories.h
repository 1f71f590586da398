#pragma once

#include "core/models/commands.h"
#include "core/models/dashboard_snapshot.h"
#include "core/models/medicine_commands.h"

#include <QFuture>
#include <QPromise>

namespace carvelo {

// Screens never change a snapshot themselves: every operation completes with
// the snapshot after it. Each interface extends the previous one.

class DemoRepository {
 public:
  virtual ~DemoRepository() = default;

  virtual QFuture<SnapshotPtr> loadDashboard() = 0;
  virtual QFuture<SnapshotPtr> resetDemoData() = 0;
  // False for a workspace opened only to be read: screens then show their
  // forms read-only from the start instead of refusing at save.
  virtual bool acceptsWrites() const { return true; }
};

class MedicineRepository : public DemoRepository {
 public:
  virtual QFuture<SnapshotPtr> registerMedicine(const RegisterMedicineCommand& command) = 0;
  virtual QFuture<SnapshotPtr> editMedicine(const EditMedicineCommand& command) = 0;
  virtual QFuture<SnapshotPtr> addBatch(const AddBatchCommand& command) = 0;
};

class BusinessRepository : public MedicineRepository {
 public:
  virtual QFuture<SnapshotPtr> confirmSale(const CreateSaleCommand& command) = 0;
  virtual QFuture<SnapshotPtr> confirmPurchase(const CreatePurchaseCommand& command) = 0;
  virtual QFuture<SnapshotPtr> adjustStock(const AdjustStockCommand& command) = 0;
};

class LedgerRepository : public BusinessRepository {
 public:
  virtual QFuture<SnapshotPtr> executeLedger(const LedgerCommand& command) = 0;
};

// A hosted workspace keeps a sale on this device as a draft before it is
// submitted for the server's confirmation.
class HostedSaleDrafts {
 public:
  virtual ~HostedSaleDrafts() = default;
  virtual QFuture<SnapshotPtr> saveSaleDraft(const CreateSaleCommand& command) = 0;
};

// An already completed operation.
inline QFuture<SnapshotPtr> readySnapshot(SnapshotPtr snapshot) {
  QPromise<SnapshotPtr> promise;
  promise.start();
  promise.addResult(std::move(snapshot));
  promise.finish();
  return promise.future();
}

}  // namespace carvelo
