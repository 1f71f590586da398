#pragma once

#include "core/models/business_ledger.h"
#include "core/models/date_time.h"
#include "core/models/records.h"

#include <QList>

#include <memory>
#include <optional>

namespace carvelo {

class DashboardSnapshot;

// Snapshots are shared and never changed; "unchanged" means the same pointer.
using SnapshotPtr = std::shared_ptr<const DashboardSnapshot>;

// Everything a snapshot is built from; only the reference date and the
// batches are required, every other list defaults to empty.
struct SnapshotData {
  DateTime referenceDate;
  QList<MedicineBatch> batches;
  QList<Sale> sales;
  QList<CashReceipt> receipts;
  QList<Purchase> purchases;
  QList<Expense> expenses;
  QList<Medicine> medicines;
  QList<SaleLine> saleLines;
  QList<PurchaseLine> purchaseLines;
  QList<StockMovement> stockMovements;
  QList<OpeningBalance> openingBalances;
  QList<DemoSupplier> suppliers;
  BusinessLedger ledger;
};

// The parts a copy replaces. There is no reference date here: a copy
// always keeps its source's day.
struct SnapshotChanges {
  std::optional<QList<MedicineBatch>> batches;
  std::optional<QList<Sale>> sales;
  std::optional<QList<CashReceipt>> receipts;
  std::optional<QList<Purchase>> purchases;
  std::optional<QList<Expense>> expenses;
  std::optional<QList<Medicine>> medicines;
  std::optional<QList<SaleLine>> saleLines;
  std::optional<QList<PurchaseLine>> purchaseLines;
  std::optional<QList<StockMovement>> stockMovements;
  std::optional<QList<OpeningBalance>> openingBalances;
  std::optional<QList<DemoSupplier>> suppliers;
  std::optional<BusinessLedger> ledger;
};

// The whole state of one business on its current day. Its lists are held
// behind const access only; a caller's later change of the list it passed
// in never reaches the snapshot, since Qt containers detach on write.
class DashboardSnapshot {
 public:
  explicit DashboardSnapshot(SnapshotData data);
  static SnapshotPtr create(SnapshotData data);

  const DateTime& referenceDate() const { return data_.referenceDate; }
  const QList<MedicineBatch>& batches() const { return data_.batches; }
  const QList<Sale>& sales() const { return data_.sales; }
  const QList<CashReceipt>& receipts() const { return data_.receipts; }
  const QList<Purchase>& purchases() const { return data_.purchases; }
  const QList<Expense>& expenses() const { return data_.expenses; }
  const QList<Medicine>& medicines() const { return data_.medicines; }
  const QList<SaleLine>& saleLines() const { return data_.saleLines; }
  const QList<PurchaseLine>& purchaseLines() const { return data_.purchaseLines; }
  const QList<StockMovement>& stockMovements() const { return data_.stockMovements; }
  const QList<OpeningBalance>& openingBalances() const { return data_.openingBalances; }
  const QList<DemoSupplier>& suppliers() const { return data_.suppliers; }
  const BusinessLedger& ledger() const { return data_.ledger; }

  // A new snapshot with the given parts replaced; the reference date stays.
  SnapshotPtr copyWith(SnapshotChanges changes) const;

 private:
  SnapshotData data_;
};

// True when the number, serial and fiscal year form a valid issued invoice
// number ("INV-2026/27-000042"); values of another JSON type give false.
bool validIssuedInvoiceNumber(const Json& number, const Json& serial, const Json& fiscalYear);

}  // namespace carvelo
