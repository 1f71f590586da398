/*
 * Builds a fixed shop for the record tests, and a session whose stock adjustments can be made to
 * fail on demand. Dates are set against one constant day, so results do not depend on the clock.
 * The session starts from a snapshot, writes down each adjustment, and then either fails it or
 * hands it to the in-memory repository, which applies its own rules.
 */
#pragma once

#include "core/async/futures.h"
#include "features/ledger/ledger_test_support.h"

#include <QList>
#include <QPromise>

#include <exception>
#include <memory>

namespace carvelo::testing {

inline const DateTime kRecordsToday = DateTime::utc(2026, 8, 15);

// The threshold is 5 for every batch, so the quantity alone decides the stock level: 40 is above
// it, 3 and 4 are below.
inline MedicineBatch recordsBatch(const QString& id, std::int64_t quantity, DateTime expiresAt,
                                  const QString& medicineId = QStringLiteral("m1")) {
  MedicineBatch batch;
  batch.id = id;
  batch.medicineName = QStringLiteral("Paracetamol");
  batch.medicineId = medicineId;
  batch.batchNumber = QStringLiteral("B-") + id;
  batch.manufacturedAt = DateTime::utc(2025, 1, 1);
  batch.expiresAt = expiresAt;
  batch.quantity = quantity;
  batch.lowStockThreshold = 5;
  return batch;
}

// Paid equals total, so no sale leaves a balance. Odd numbers go to Asha and even ones to Bikash,
// which lets a search pick out half of a run; 7 gives SALE-0007 for Asha at 700 minor units.
inline Sale recordsSale(int n, DateTime date) {
  Sale sale;
  sale.id = QStringLiteral("sale-%1").arg(n);
  sale.invoice = QStringLiteral("SALE-%1").arg(n, 4, 10, QLatin1Char('0'));
  sale.customer = n % 2 ? QStringLiteral("Asha") : QStringLiteral("Bikash");
  sale.date = date;
  sale.totalMinor = 100 * n;
  sale.paidMinor = 100 * n;
  return sale;
}

// A small shop on 2026-08-15: `sales` sales this year, one sale in 2024,
// three batches (healthy, expiring soon, expired) with their opening stock,
// and one confirmed and one pending sale line of the first sale.
inline SnapshotPtr recordsSnapshot(int sales = 26) {
  SnapshotData data;
  data.referenceDate = kRecordsToday;
  Medicine medicine;
  medicine.id = QStringLiteral("m1");
  medicine.name = QStringLiteral("Paracetamol");
  data.medicines = {medicine};
  data.batches = {recordsBatch(QStringLiteral("b1"), 40, DateTime::utc(2028, 1, 1)),
                  recordsBatch(QStringLiteral("b2"), 3, DateTime::utc(2026, 9, 30)),
                  recordsBatch(QStringLiteral("b3"), 4, DateTime::utc(2026, 7, 1))};
  for (const MedicineBatch& batch : data.batches) {
    data.openingBalances.append(
        OpeningBalance{DateTime::utc(2026, 1, 1), batch.id, batch.quantity, std::nullopt, QStringLiteral("Opening")});
  }
  // Months stay within 1 to 7 and days within 1 to 27, so each date exists and lies before the
  // reference day. For n = 26 it is 27 June 2026.
  for (int n = 1; n <= sales; ++n) data.sales.append(recordsSale(n, DateTime::utc(2026, 1 + n % 7, 1 + n % 27)));
  data.sales.append(recordsSale(900, DateTime::utc(2024, 3, 5)));
  SaleLine confirmed;
  confirmed.id = QStringLiteral("line-1");
  confirmed.invoiceId = QStringLiteral("sale-1");
  confirmed.reference = QStringLiteral("SALE-0001");
  confirmed.date = DateTime::utc(2026, 2, 2);
  confirmed.medicineId = QStringLiteral("m1");
  confirmed.batchId = QStringLiteral("b1");
  confirmed.quantity = 2;
  confirmed.unitPriceMinor = 1250;
  confirmed.discountMinor = 100;
  SaleLine pending = confirmed;
  pending.id = QStringLiteral("line-2");
  pending.status = ConfirmationStatus::pending;
  data.saleLines = {confirmed, pending};
  return DashboardSnapshot::create(std::move(data));
}

// An in-memory session that records every stock adjustment it is asked
// for and fails the next ones with the queued failures. It counts the
// dashboard loads.
class ScriptedAdjustSession : public BusinessSessionRepository {
 public:
  explicit ScriptedAdjustSession(SnapshotPtr start = builtInDemoSnapshot())
      : BusinessSessionRepository(std::make_shared<FixedSeed>(std::move(start))) {}

  QFuture<SnapshotPtr> loadDashboard() override {
    ++loads;
    return BusinessSessionRepository::loadDashboard();
  }

  QFuture<SnapshotPtr> adjustStock(const AdjustStockCommand& command) override {
    // Recorded before the failure check, so a failed attempt counts too and its retry can be
    // compared with it.
    adjustments.append(command);
    // Each call uses up one failure: with one queued, the first call fails and the second reaches
    // the base class.
    if (!failures.isEmpty()) return failedFuture<SnapshotPtr>(failures.takeFirst());
    return BusinessSessionRepository::adjustStock(command);
  }

  QList<AdjustStockCommand> adjustments;
  QList<std::exception_ptr> failures;
  int loads = 0;
};

}  // namespace carvelo::testing
