#pragma once

#include "core/async/futures.h"
#include "features/ledger/ledger_test_support.h"

#include <QList>
#include <QPromise>

#include <exception>
#include <memory>

namespace carvelo::testing {

// An in-memory session that records every purchase it is asked to confirm,
// fails the next ones with the queued failures and, while holding, keeps
// the answer back until the test releases it.
class ScriptedPurchaseSession : public BusinessSessionRepository {
 public:
  explicit ScriptedPurchaseSession(SnapshotPtr start)
      : BusinessSessionRepository(std::make_shared<FixedSeed>(std::move(start))) {}

  QFuture<SnapshotPtr> loadDashboard() override {
    ++loads;
    return BusinessSessionRepository::loadDashboard();
  }

  QFuture<SnapshotPtr> confirmPurchase(const CreatePurchaseCommand& command) override {
    purchases.append(command);
    if (holding) {
      held = std::make_unique<QPromise<SnapshotPtr>>();
      held->start();
      return held->future();
    }
    if (!failures.isEmpty()) return failedFuture<SnapshotPtr>(failures.takeFirst());
    return BusinessSessionRepository::confirmPurchase(command);
  }

  // Answers the held confirmation with the start snapshot.
  void release(const SnapshotPtr& snapshot) {
    held->addResult(snapshot);
    held->finish();
    held.reset();
  }

  QList<CreatePurchaseCommand> purchases;
  QList<std::exception_ptr> failures;
  bool holding = false;
  std::unique_ptr<QPromise<SnapshotPtr>> held;
  int loads = 0;
};

// The demo data plus batches of Cetirizine (m3) whose cost cannot be used:
// "CET-NORATE" has neither a purchase rate nor a purchase price, and
// "CET-FUTURE" a price under an exchange-rate version this program does not know.
inline SnapshotPtr purchaseWorld() {
  const SnapshotPtr base = builtInDemoSnapshot();
  PersistentList<MedicineBatch> batches = base->batches();
  MedicineBatch noRate;
  noRate.id = QStringLiteral("b-norate");
  noRate.medicineId = QStringLiteral("m3");
  noRate.medicineName = QStringLiteral("Cetirizine 10 mg");
  noRate.batchNumber = QStringLiteral("CET-NORATE");
  noRate.manufacturedAt = DateTime::utc(2026, 1, 5);
  noRate.expiresAt = DateTime::utc(2028, 1, 5);
  batches.append(noRate);
  MedicineBatch future = noRate;
  future.id = QStringLiteral("b-future");
  future.batchNumber = QStringLiteral("CET-FUTURE");
  future.purchaseRateMinor = 3200;
  future.purchasePrice = MedicinePrice{.originalMinor = 2000, .currency = MedicineCurrency::inr, .rateVersion = 2};
  batches.append(future);
  return base->copyWith(SnapshotChanges{.batches = batches});
}

}  // namespace carvelo::testing
