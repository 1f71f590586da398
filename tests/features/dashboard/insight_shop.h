/*
 * Builds the fixed shop that the dashboard tests read, and a loaded scope around it. Small makers
 * fill the records, one function assembles them into a snapshot, and the scope serves it through a
 * repository that a test can swap, fail or hold. Expected figures in the tests are worked out from
 * these numbers, so a changed date, quantity or amount moves them. Amounts are in minor units: 500
 * shows as NPR 5.00.
 */
#pragma once

#include "core/records/dashboard_snapshot.h"
#include "ui/shell/shell_test_support.h"

#include <QString>

#include <memory>

namespace carvelo::testing {

// A small shop seen on Tuesday 10 November 2026 for the dashboard and
// analytics screens: two medicines with batches in every state, a few
// sales, purchases and movements of every status, one record after the
// reference day.
inline DateTime shopDay(int y, int m, int d) { return DateTime::utc(y, m, d); }
// Carries a time of day, 15:30, while the records are dated by day alone. Batch b5 expires on this
// date and still counts as sellable, so comparisons have to go by day.
inline const DateTime kShopReference = DateTime::wallClock(2026, 11, 10, 15, 30);

inline Medicine shopMedicine(const char* id, const char* name, const char* generic, std::int64_t price) {
  Medicine m;
  m.id = QString::fromUtf8(id);
  m.name = QString::fromUtf8(name);
  m.generic = QString::fromUtf8(generic);
  m.manufacturer = QStringLiteral("Himal Pharma");
  m.category = QStringLiteral("Tablet");
  m.currentSellingPriceMinor = price;
  return m;
}

inline MedicineBatch shopBatch(const char* id, const char* medicineId, const char* name, const char* number,
                               DateTime expires, std::int64_t quantity, std::int64_t threshold = 0) {
  MedicineBatch b;
  b.id = QString::fromUtf8(id);
  b.medicineId = QString::fromUtf8(medicineId);
  b.medicineName = QString::fromUtf8(name);
  b.batchNumber = QString::fromUtf8(number);
  b.manufacturedAt = shopDay(2025, 11, 10);
  b.expiresAt = expires;
  b.quantity = quantity;
  b.lowStockThreshold = threshold;
  return b;
}

template <typename Line>
Line shopLine(const char* id, DateTime date, const char* medicineId, const char* batchId, std::int64_t quantity,
              std::int64_t price, ConfirmationStatus status = ConfirmationStatus::confirmed) {
  Line l;
  l.id = QString::fromUtf8(id);
  // The invoice id is made from the line's own id, so l1 belongs to inv-l1 and not to sale s1:
  // lines and sales are separate sets of figures here.
  l.invoiceId = QStringLiteral("inv-") + l.id;
  l.reference = QStringLiteral("REF-") + l.id;
  l.date = date;
  l.medicineId = QString::fromUtf8(medicineId);
  l.batchId = QString::fromUtf8(batchId);
  l.quantity = quantity;
  l.unitPriceMinor = price;
  l.status = status;
  return l;
}

inline Sale shopSale(const char* id, DateTime date, std::int64_t total, std::int64_t paid) {
  Sale s;
  s.id = QString::fromUtf8(id);
  s.invoice = QStringLiteral("SALE-") + s.id;
  s.customer = QStringLiteral("Customer ") + s.id;
  s.date = date;
  s.totalMinor = total;
  s.paidMinor = paid;
  return s;
}

// The quantity is signed: the purchase below brings in 12 and the sale takes out 3 as -3. An
// adjustment has no line behind it, hence the optional id.
inline StockMovement shopMovement(const char* id, DateTime date, const char* medicineId, const char* batchId,
                                  MovementKind kind, std::int64_t quantity, std::optional<QString> lineId) {
  StockMovement m;
  m.id = QString::fromUtf8(id);
  m.date = date;
  m.reference = QStringLiteral("MV-") + m.id;
  m.medicineId = QString::fromUtf8(medicineId);
  m.batchId = QString::fromUtf8(batchId);
  m.kind = kind;
  m.quantity = quantity;
  m.lineId = std::move(lineId);
  return m;
}

inline SnapshotPtr insightShop(const QString& dashboardPeriod = QString()) {
  SnapshotData data;
  data.referenceDate = kShopReference;
  data.medicines = {shopMedicine("m1", "Paracetamol 500", "Acetaminophen", 200),
                    shopMedicine("m2", "Amoxicillin 250", "Amoxicillin", 1000),
                    shopMedicine("m3", "Cetirizine 10", "Cetirizine", 50)};
  // Five states of stock on 10 November: b1 sellable for months, b2 at its threshold and expiring
  // within three months, b3 expired with 7 units left, b4 empty, b5 on its last day.
  data.batches = {
      shopBatch("b1", "m1", "Paracetamol 500", "P-LATE", shopDay(2027, 6, 1), 10, 5),
      shopBatch("b2", "m1", "Paracetamol 500", "P-SOON", shopDay(2026, 12, 1), 5, 5),
      shopBatch("b3", "m2", "Amoxicillin 250", "A-GONE", shopDay(2026, 11, 7), 7),
      shopBatch("b4", "m2", "Amoxicillin 250", "A-EMPTY", shopDay(2028, 1, 1), 0),
      shopBatch("b5", "m2", "Amoxicillin 250", "A-TODAY", shopDay(2026, 11, 10), 3),
  };
  // Sale s3 lies a day after the reference date and has a large total, so a figure that lets it in
  // stands out. Sale s1 is paid, s2 is owed in full and s4 in part.
  data.sales = {shopSale("s1", shopDay(2026, 11, 1), 1000, 1000), shopSale("s2", shopDay(2026, 11, 10), 500, 0),
                shopSale("s3", shopDay(2026, 11, 11), 7000, 7000), shopSale("s4", shopDay(2026, 10, 31), 300, 100)};
  data.saleLines = {
      shopLine<SaleLine>("l1", shopDay(2026, 11, 1), "m1", "b1", 2, 200),
      shopLine<SaleLine>("l2", shopDay(2026, 11, 10), "m1", "b2", 3, 180),
      shopLine<SaleLine>("l3", shopDay(2026, 11, 5), "m1", "b1", 5, 150, ConfirmationStatus::pending),
      shopLine<SaleLine>("l4", shopDay(2026, 11, 11), "m1", "b1", 100, 200),
      shopLine<SaleLine>("l5", shopDay(2026, 11, 2), "m2", "b5", 1, 600),
  };
  data.purchases = {{shopDay(2026, 11, 2), 5000, "p1", "P-1"}};
  data.purchaseLines = {shopLine<PurchaseLine>("pl1", shopDay(2026, 11, 2), "m1", "b1", 10, 120)};
  // The receipt of 400 for s2 is not reflected in its paid amount of 0, so income reads 400 while
  // the outstanding amount stays at 500.
  data.receipts = {{shopDay(2026, 11, 1), 1000, "s1"}, {shopDay(2026, 11, 10), 400, "s2"}};
  data.expenses = {{shopDay(2026, 11, 10), 250}};
  data.stockMovements = {
      shopMovement("mv1", shopDay(2026, 11, 2), "m1", "b1", MovementKind::purchase, 12, QStringLiteral("pl1")),
      shopMovement("mv2", shopDay(2026, 11, 10), "m1", "b2", MovementKind::sale, -3, QStringLiteral("l2")),
      shopMovement("mv3", shopDay(2026, 11, 4), "m1", "b1", MovementKind::adjustment, -1, std::nullopt),
  };
  LedgerData ledger;
  LedgerPayment paid;
  paid.id = QStringLiteral("pay-1");
  paid.invoiceId = QStringLiteral("p1");
  paid.amountMinor = 1500;
  paid.date = shopDay(2026, 11, 3);
  paid.kind = PartyKind::supplier;
  // Same purchase and amount as the first payment, but dated after the reference day.
  LedgerPayment late = paid;
  late.id = QStringLiteral("pay-2");
  late.date = shopDay(2026, 11, 12);
  ledger.payments = {paid, late};
  // An empty argument leaves the setting out altogether, which reads back as no stored period. The
  // settings must be filled before the ledger is built from them.
  if (!dashboardPeriod.isEmpty()) ledger.settings.insert(QStringLiteral("dashboardPeriod"), dashboardPeriod);
  data.ledger = BusinessLedger(ledger);
  return DashboardSnapshot::create(std::move(data));
}

inline SnapshotPtr emptyShop() {
  SnapshotData data;
  data.referenceDate = kShopReference;
  return DashboardSnapshot::create(std::move(data));
}

// A scope over a fixed snapshot, loaded.
struct InsightScope {
  explicit InsightScope(SnapshotPtr snapshot = insightShop(), ApplicationMode mode = ApplicationMode::demo,
                        bool mobile = false)
      : repository(std::make_shared<FixedRepository>(std::move(snapshot))), scope(makeScope(repository, mode, mobile)) {
    scope->dashboardProvider().value();
    dashboardSettled(*scope);
  }

  // Loads another snapshot through a reload the user asked for.
  void reload(SnapshotPtr next) {
    // The repository gets the new snapshot before the provider is invalidated, so the load that
    // follows picks it up.
    repository->snapshot = std::move(next);
    scope->dashboardProvider().invalidate();
    scope->dashboardProvider().value();
    dashboardSettled(*scope);
  }

  // The scope is made from the repository in the initializer list, so the two members must stay in
  // this order.
  std::shared_ptr<FixedRepository> repository;
  std::unique_ptr<AppScope> scope;
};

}  // namespace carvelo::testing
