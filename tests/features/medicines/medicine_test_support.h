#pragma once

#include "app/app_scope.h"
#include "core/async/futures.h"
#include "core/records/dashboard_snapshot.h"
#include "core/support/errors.h"
#include "features/ledger/ledger_test_support.h"

#include <QList>
#include <QPromise>
#include <QString>

#include <exception>
#include <utility>

#include <cstdint>
#include <memory>
#include <optional>

namespace carvelo::testing {

// The business day of the test shops: 10 November 2026; near expiry runs
// to 10 February 2027.
inline const DateTime kShopDay = DateTime::wallClock(2026, 11, 10, 9, 30);

// A small shop built record by record; every batch gets the opening balance
// its quantity needs, so the engines accept writes on top of it.
class ShopBuilder {
 public:
  ShopBuilder() {
    data_.referenceDate = kShopDay;
    data_.suppliers = {DemoSupplier{QStringLiteral("supplier-1"), QStringLiteral("Himal Pharma")},
                       DemoSupplier{QStringLiteral("supplier-2"), QStringLiteral("Everest Drugs")}};
  }

  ShopBuilder& medicine(const QString& id, const QString& name, std::int64_t priceMinor = 2000,
                        const QString& generic = QString()) {
    Medicine medicine;
    medicine.id = id;
    medicine.name = name;
    medicine.generic = generic;
    medicine.currentSellingPriceMinor = priceMinor;
    medicine.mrpMinor = priceMinor + 500;
    medicine.lowStockThreshold = 5;
    medicines_.append(medicine);
    return *this;
  }

  // Changes the last medicine added.
  Medicine& last() { return medicines_.last(); }

  ShopBuilder& batch(const QString& id, const QString& medicineId, std::int64_t quantity, const DateTime& expiresAt,
                     const QString& number = QString(), const std::optional<QString>& supplierId = std::nullopt,
                     std::int64_t rateMinor = 1000) {
    MedicineBatch batch;
    batch.id = id;
    batch.medicineId = medicineId;
    batch.batchNumber = number.isEmpty() ? id.toUpper() : number;
    batch.manufacturedAt = DateTime::utc(2026, 1, 1);
    batch.expiresAt = expiresAt;
    batch.quantity = quantity;
    batch.lowStockThreshold = 5;
    batch.purchaseRateMinor = rateMinor;
    batch.supplierId = supplierId;
    batches_.append(batch);
    openings_.append(
        OpeningBalance{DateTime::utc(2026, 1, 1), id, quantity, rateMinor, QStringLiteral("Opening balance ") + id});
    return *this;
  }

  SnapshotData& data() { return data_; }

  SnapshotPtr build() {
    SnapshotData data = data_;
    for (Medicine medicine : medicines_) data.medicines.append(medicine);
    for (MedicineBatch batch : batches_) {
      for (const Medicine& medicine : medicines_) {
        if (batch.medicineId == medicine.id) batch.medicineName = medicine.name;
      }
      data.batches.append(batch);
    }
    for (const OpeningBalance& opening : openings_) data.openingBalances.append(opening);
    return DashboardSnapshot::create(std::move(data));
  }

 private:
  SnapshotData data_;
  QList<Medicine> medicines_;
  QList<MedicineBatch> batches_;
  QList<OpeningBalance> openings_;
};

// An in-memory session that records every medicine write it is asked for
// and fails the next ones with the queued failures, or holds one until the
// test lets it through.
class ScriptedMedicineSession : public BusinessSessionRepository {
 public:
  explicit ScriptedMedicineSession(SnapshotPtr start)
      : BusinessSessionRepository(std::make_shared<FixedSeed>(std::move(start))) {}

  QFuture<SnapshotPtr> runMedicineOperation(const MedicineOperation& operation) override {
    operations.append(operation);
    if (!failures.isEmpty()) return failedFuture<SnapshotPtr>(failures.takeFirst());
    if (hold) {
      held = std::make_shared<QPromise<SnapshotPtr>>();
      held->start();
      return held->future();
    }
    return BusinessSessionRepository::runMedicineOperation(operation);
  }

  // Lets the held write through to the session.
  void release() {
    whenFinished(BusinessSessionRepository::runMedicineOperation(operations.last()),
                 [promise = held](QFuture<SnapshotPtr> done) {
                   promise->addResult(done.result());
                   promise->finish();
                 });
    held.reset();
  }

  QList<MedicineOperation> operations;
  QList<std::exception_ptr> failures;
  bool hold = false;
  std::shared_ptr<QPromise<SnapshotPtr>> held;
};

// Serves one snapshot, fails every load while `failing` is set, and holds
// the loads open while `holding` is set until the test lets them through.
class FlakySeed : public DemoRepository {
 public:
  explicit FlakySeed(SnapshotPtr snapshot) : snapshot_(std::move(snapshot)) {}

  QFuture<SnapshotPtr> loadDashboard() override {
    auto promise = std::make_shared<QPromise<SnapshotPtr>>();
    promise->start();
    held_.append(promise);
    if (!holding) answerHeld();
    return promise->future();
  }
  QFuture<SnapshotPtr> resetDemoData() override { return loadDashboard(); }

  // Answers every held load as `failing` now says.
  void answerHeld() {
    for (const auto& promise : std::exchange(held_, {})) {
      if (failing) {
        promise->setException(std::make_exception_ptr(StateError("Workspace unavailable.")));
      } else {
        promise->addResult(snapshot_);
      }
      promise->finish();
    }
  }

  bool failing = false;
  bool holding = false;

 private:
  SnapshotPtr snapshot_;
  QList<std::shared_ptr<QPromise<SnapshotPtr>>> held_;
};

// A root scope over `repository` whose first dashboard load has ended,
// loaded or failed.
inline std::unique_ptr<AppScope> scopeSettledOver(std::shared_ptr<DemoRepository> repository) {
  ensureWidgetApplication();
  auto scope = std::make_unique<AppScope>(AppScopeOverrides{.repository = std::move(repository)});
  waitUntil([&] { return !scope->dashboardProvider().value().loading; });
  return scope;
}

// A root scope over `repository`, its dashboard loaded.
inline std::unique_ptr<AppScope> scopeWith(std::shared_ptr<DemoRepository> repository, bool mobile = false) {
  ensureWidgetApplication();
  auto scope =
      std::make_unique<AppScope>(AppScopeOverrides{.repository = std::move(repository), .mobilePresentation = mobile});
  waitUntil([&] { return scope->dashboardProvider().value().hasData(); });
  return scope;
}

// A root scope over an in-memory session of `shop`, its dashboard loaded.
inline std::unique_ptr<AppScope> scopeOver(const SnapshotPtr& shop, bool mobile = false) {
  return scopeWith(sessionOver(shop), mobile);
}

// The scope's current snapshot.
inline SnapshotPtr currentSnapshot(AppScope& scope) {
  waitUntil([&] { return scope.dashboardProvider().value().hasData(); });
  return *scope.dashboardProvider().value().value;
}

}  // namespace carvelo::testing
