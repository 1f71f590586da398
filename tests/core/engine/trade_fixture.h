/*
 * Provides a small shop for engine tests, along with helpers to look up a batch and to check a
 * refusal. Tests add records to a TradeWorld, may edit its data directly, and then call build()
 * for a snapshot. Later edits don't reach a snapshot already built.
 */
#pragma once

#include "core/records/commands.h"
#include "core/records/dashboard_snapshot.h"
#include "core/support/validation_exceptions.h"

#include <gtest/gtest.h>

#include <QString>

#include <functional>
#include <optional>

namespace carvelo::testing {

inline DateTime day(int year, int month, int dayOfMonth) { return DateTime::utc(year, month, dayOfMonth); }

// A small shop on 2026-11-10 whose batches reconcile through opening
// balances. Records are added with plain values; build() makes the snapshot.
struct TradeWorld {
  TradeWorld() { data.referenceDate = day(2026, 11, 10); }

  SnapshotData data;
  LedgerData ledger;  // becomes data.ledger when built

  // The returned reference is for immediate edits; adding another medicine may move the list's
  // storage and leave it dangling.
  Medicine& medicine(const QString& id, const QString& name, std::int64_t priceMinor = 100, std::int64_t lowStock = 5) {
    Medicine m;
    m.id = id;
    m.name = name;
    m.currentSellingPriceMinor = priceMinor;
    m.lowStockThreshold = lowStock;
    data.medicines.append(m);
    return data.medicines.last();
  }

  // Adds an opening balance of the same quantity, so the batch reconciles without any movements.
  // Editing only the quantity afterwards breaks that. The batch's medicine name is the id, not the
  // display name.
  MedicineBatch& batch(const QString& id, const QString& medicineId, std::int64_t quantity,
                       const DateTime& expiresAt = day(2027, 6, 1), const DateTime& manufacturedAt = day(2025, 1, 1)) {
    MedicineBatch b;
    b.id = id;
    b.medicineId = medicineId;
    b.medicineName = medicineId;
    b.batchNumber = QStringLiteral("NO-") + id;
    b.quantity = quantity;
    b.manufacturedAt = manufacturedAt;
    b.expiresAt = expiresAt;
    b.purchaseRateMinor = 50;
    data.batches.append(b);
    data.openingBalances.append(OpeningBalance{day(2025, 1, 1), id, quantity, 50, QStringLiteral("open")});
    return data.batches.last();
  }

  void supplier(const QString& id) { data.suppliers.append(DemoSupplier{id, id}); }

  void customer(const QString& id, const QString& name) {
    ledger.parties.append(Party{id, name, {}, {}, PartyKind::customer});
  }

  // Works on a copy, so the world stays usable and can be built again.
  SnapshotPtr build() const {
    SnapshotData built = data;
    built.ledger = BusinessLedger(ledger);
    return DashboardSnapshot::create(std::move(built));
  }
};

// The pointer leads into the snapshot and must not outlive it. It is null for an unknown id.
inline const MedicineBatch* findBatch(const DashboardSnapshot& snapshot, const QString& id) {
  for (const MedicineBatch& batch : snapshot.batches()) {
    if (batch.id == id) return &batch;
  }
  return nullptr;
}

// Runs the call and expects a refusal with exactly this one entry.
inline void expectRefusal(const std::function<void()>& call, const QString& field, const QString& message) {
  try {
    call();
    ADD_FAILURE() << "no refusal; expected " << field.toStdString() << ": " << message.toStdString();
  } catch (const BusinessValidationException& refusal) {
    // Compares the whole error map, so an additional entry fails too. Other exception types are
    // not caught here.
    EXPECT_EQ(refusal.errors(), (StringMap{{field, message}})) << refusal.what();
  }
}

}  // namespace carvelo::testing
