/*
 * Supplies the ledger tests with a shop made of plain records and with helpers that run one
 * command on it. A test adds records, adjusts them through the returned references, calls build(),
 * and passes the snapshot to run() for the result or to refusalOf() for the message. The builders
 * derive related identifiers from the ones given but do not cross-check records, so totals, lines
 * and stock agree only as far as the test makes them.
 */
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <optional>

#include "core/engine/ledger_engine.h"
#include "core/records/commands.h"
#include "core/records/dashboard_snapshot.h"
#include "core/support/validation_exceptions.h"

namespace carvelo::ledger_testing {

inline DateTime on(int year, int month, int dayOfMonth) { return DateTime::utc(year, month, dayOfMonth); }

inline const DateTime kToday = on(2026, 11, 10);

// A shop on 2026-11-10; records are added as plain values and build()
// makes the snapshot. Batches reconcile through opening balances.
struct LedgerWorld {
  SnapshotData data{.referenceDate = kToday};

  // The reference points into data.sales, so finish changing the record before adding another
  // sale: a growing list can move its elements. The same goes for the other builders that return a
  // reference.
  Sale& sale(const QString& id, const QString& customer, std::int64_t totalMinor, std::int64_t paidMinor,
             const DateTime& date = on(2026, 11, 1)) {
    Sale s;
    s.id = id;
    s.invoice = QStringLiteral("INV-") + id;
    s.customer = customer;
    s.date = date;
    s.totalMinor = totalMinor;
    s.paidMinor = paidMinor;
    data.sales.append(s);
    return data.sales.last();
  }

  MedicineBatch& batch(const QString& id, std::int64_t quantity,
                       const std::optional<QString>& supplierId = std::nullopt,
                       const DateTime& expiresAt = on(2027, 6, 30)) {
    MedicineBatch b;
    b.id = id;
    b.medicineId = QStringLiteral("med-") + id;
    b.medicineName = QStringLiteral("Medicine ") + id;
    b.supplierId = supplierId;
    b.batchNumber = QStringLiteral("NO-") + id;
    b.manufacturedAt = on(2025, 1, 1);
    b.expiresAt = expiresAt;
    b.quantity = quantity;
    data.batches.append(b);
    // This matching quantity is what makes the batch reconcile. Changing the batch's quantity
    // later through the reference does not update it.
    data.openingBalances.append(OpeningBalance{on(2025, 1, 1), id, quantity, 50, QStringLiteral("open")});
    return data.batches.last();
  }

  // Adds the line alone; the sale's total and the batch's quantity stay as they are.
  SaleLine& saleLine(const QString& id, const QString& saleId, const QString& batchId, std::int64_t quantity,
                     std::int64_t unitPriceMinor, std::int64_t discountMinor = 0) {
    SaleLine line;
    fillLine(line, id, saleId, batchId, quantity, unitPriceMinor, discountMinor);
    data.saleLines.append(line);
    return data.saleLines.last();
  }

  Purchase& purchase(const QString& id, const DateTime& date = on(2026, 10, 1)) {
    data.purchases.append(Purchase{date, 0, id, QStringLiteral("PUR-") + id});
    return data.purchases.last();
  }

  PurchaseLine& purchaseLine(const QString& id, const QString& purchaseId, const QString& batchId,
                             std::int64_t quantity, std::int64_t unitPriceMinor) {
    PurchaseLine line;
    fillLine(line, id, purchaseId, batchId, quantity, unitPriceMinor, 0);
    data.purchaseLines.append(line);
    return data.purchaseLines.last();
  }

  void supplier(const QString& id, const QString& name) { data.suppliers.append(DemoSupplier{id, name}); }

  void party(const QString& id, const QString& name, PartyKind kind) {
    // The ledger is replaced by a copy whose party list has one more entry. The supplier list is
    // untouched, so a supplier wanted in both places also needs supplier().
    data.ledger = data.ledger.copyWith(LedgerChanges{.parties = [&] {
      auto parties = data.ledger.parties();
      parties.append(Party{id, name, {}, {}, kind});
      return parties;
    }()});
  }

  SnapshotPtr build() const { return DashboardSnapshot::create(data); }

 private:
  void fillLine(TransactionLine& line, const QString& id, const QString& invoiceId, const QString& batchId,
                std::int64_t quantity, std::int64_t unitPriceMinor, std::int64_t discountMinor) {
    line.id = id;
    line.invoiceId = invoiceId;
    line.reference = QStringLiteral("REF-") + invoiceId;
    // Lines get this date whatever the date of their sale or purchase.
    line.date = on(2026, 11, 1);
    line.medicineId = QStringLiteral("med-") + batchId;
    line.batchId = batchId;
    line.quantity = quantity;
    line.unitPriceMinor = unitPriceMinor;
    line.discountMinor = discountMinor;
  }
};

// A refusal leaves as an exception, so use this where the command must succeed.
inline SnapshotPtr run(const SnapshotPtr& snapshot, const LedgerCommand& command) {
  return LedgerEngine(snapshot).execute(command);
}

// The ledger message of a refusal, or "accepted".
inline QString refusalOf(const SnapshotPtr& snapshot, const LedgerCommand& command) {
  try {
    run(snapshot, command);
  } catch (const BusinessValidationException& refusal) {
    // The refusal must hold exactly one entry, under "ledger"; the two fallback texts make any
    // other shape fail the comparison.
    if (refusal.errors().size() != 1) return QStringLiteral("more than one entry");
    return refusal.errors().value(QStringLiteral("ledger")).value_or(QStringLiteral("other key"));
  }
  return QStringLiteral("accepted");
}

}  // namespace carvelo::ledger_testing
