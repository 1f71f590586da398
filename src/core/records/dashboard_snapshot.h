#pragma once

#include "core/records/business_ledger.h"
#include "core/records/records.h"
#include "core/records/snapshot_index.h"
#include "core/support/date_time.h"
#include "core/support/persistent_list.h"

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
  PersistentList<MedicineBatch> batches;
  PersistentList<Sale> sales;
  PersistentList<CashReceipt> receipts;
  PersistentList<Purchase> purchases;
  PersistentList<Expense> expenses;
  PersistentList<Medicine> medicines;
  PersistentList<SaleLine> saleLines;
  PersistentList<PurchaseLine> purchaseLines;
  PersistentList<StockMovement> stockMovements;
  PersistentList<OpeningBalance> openingBalances;
  PersistentList<DemoSupplier> suppliers;
  BusinessLedger ledger;
  // The lists hold their records in the order the service's journal brought
  // them (a signed-in replica): of two records of one date-time, the later
  // in its list came later. Elsewhere records of one time keep the order
  // their queries give them.
  bool inJournalOrder = false;
};

// The parts a copy replaces. There is no reference date here: a copy
// always keeps its source's day.
struct SnapshotChanges {
  std::optional<PersistentList<MedicineBatch>> batches;
  std::optional<PersistentList<Sale>> sales;
  std::optional<PersistentList<CashReceipt>> receipts;
  std::optional<PersistentList<Purchase>> purchases;
  std::optional<PersistentList<Expense>> expenses;
  std::optional<PersistentList<Medicine>> medicines;
  std::optional<PersistentList<SaleLine>> saleLines;
  std::optional<PersistentList<PurchaseLine>> purchaseLines;
  std::optional<PersistentList<StockMovement>> stockMovements;
  std::optional<PersistentList<OpeningBalance>> openingBalances;
  std::optional<PersistentList<DemoSupplier>> suppliers;
  std::optional<BusinessLedger> ledger;
};

// The whole state of one business on its current day. Its lists are held
// behind const access only; a caller's later change of the list it passed
// in never reaches the snapshot, since the lists copy what they share before
// changing it.
class DashboardSnapshot {
 public:
  explicit DashboardSnapshot(SnapshotData data);
  // A copy holds the same records and builds its own index.
  DashboardSnapshot(const DashboardSnapshot& other);
  DashboardSnapshot& operator=(const DashboardSnapshot& other);
  static SnapshotPtr create(SnapshotData data);

  const DateTime& referenceDate() const { return data_.referenceDate; }
  const PersistentList<MedicineBatch>& batches() const { return data_.batches; }
  const PersistentList<Sale>& sales() const { return data_.sales; }
  const PersistentList<CashReceipt>& receipts() const { return data_.receipts; }
  const PersistentList<Purchase>& purchases() const { return data_.purchases; }
  const PersistentList<Expense>& expenses() const { return data_.expenses; }
  const PersistentList<Medicine>& medicines() const { return data_.medicines; }
  const PersistentList<SaleLine>& saleLines() const { return data_.saleLines; }
  const PersistentList<PurchaseLine>& purchaseLines() const { return data_.purchaseLines; }
  const PersistentList<StockMovement>& stockMovements() const { return data_.stockMovements; }
  const PersistentList<OpeningBalance>& openingBalances() const { return data_.openingBalances; }
  const PersistentList<DemoSupplier>& suppliers() const { return data_.suppliers; }
  const BusinessLedger& ledger() const { return data_.ledger; }
  bool inJournalOrder() const { return data_.inJournalOrder; }
  // Records of every list, the ledger's included (not its maps).
  qsizetype recordCount() const;

  // A new snapshot with the given parts replaced; the reference date stays.
  // It takes over this snapshot's index, updated by what changed.
  SnapshotPtr copyWith(SnapshotChanges changes) const;

  // The same records as of another reference day. It takes over the parts
  // of this snapshot's index that do not depend on the day.
  SnapshotPtr onDay(const DateTime& day) const;

  // Lookups over the history for the writes, built on first use and kept
  // with the snapshot; invisible otherwise.
  const SnapshotIndex& index() const { return *index_; }

 private:
  SnapshotData data_;
  std::unique_ptr<SnapshotIndex> index_;
};

// True when the number, serial and fiscal year form a valid issued invoice
// number ("INV-2026/27-000042"); values of another JSON type give false.
bool validIssuedInvoiceNumber(const Json& number, const Json& serial, const Json& fiscalYear);

}  // namespace carvelo
