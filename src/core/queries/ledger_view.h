#pragma once

#include <memory>

#include <QHash>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/records/dashboard_snapshot.h"
#include "core/records/enums.h"
#include "core/records/ledger_records.h"
#include "core/records/records.h"
#include "core/support/date_time.h"
#include "core/support/wide_int.h"

namespace carvelo {

// Largest balance the ledger ever reports for one sale or purchase.
inline constexpr std::int64_t kMaxLedgerBalanceMinor = 9000000000000000LL;

// Cash paid back and value taken back on the customer returns of one sale.
struct SaleReturnTotals {
  Int128 refunded = 0;
  Int128 returned = 0;
};

// Read-only ledger arithmetic over one snapshot, as of its reference day.
// Lookups by customer, sale and purchase go through the snapshot's own
// memoised index, so a result always reflects the snapshot it was asked of. Sums of balances are
// computed wide and saturate at the largest 64-bit value.
class LedgerView {
 public:
  explicit LedgerView(SnapshotPtr snapshot);
  // The caller keeps the snapshot alive for the life of the view.
  explicit LedgerView(const DashboardSnapshot& snapshot);

  const DashboardSnapshot& snapshot() const { return *snapshot_; }

  // True when the date's calendar day is not after the reference day.
  bool asOf(const DateTime& date) const;

  // Customers derived from sales (or suppliers from the supplier list),
  // overridden by the registered parties, sorted by lower-cased name.
  QList<Party> parties(PartyKind kind) const;
  // The entry of parties(kind) with this id, without sorting the list.
  std::optional<Party> party(PartyKind kind, const QString& id) const;

  QString customerId(const Sale& sale) const;
  // Positions in sales() of every sale (any date) of one customer id.
  QList<qsizetype> salesOfCustomer(const QString& customerId) const;

  std::int64_t supplierPurchaseTotal(const QString& purchaseId, const std::optional<QString>& supplierId) const;
  std::int64_t supplierPurchaseBalance(const QString& purchaseId, const std::optional<QString>& supplierId) const;
  // supplierPurchaseBalance of every purchase id for one supplier (or none);
  // ids that are missing owe nothing.
  QHash<QString, std::int64_t> supplierPurchaseBalances(const std::optional<QString>& supplierId) const;

  std::int64_t saleBalance(const Sale& sale) const;
  // The customer returns of one sale, summed.
  SaleReturnTotals returnTotals(const QString& saleId) const;
  std::int64_t refunded(const QString& saleId) const;
  std::int64_t returned(const QString& saleId) const;

  std::int64_t balance(const Party& party) const;
  // balance() of every customer (by id) in one pass over the sales, built
  // once per snapshot; a customer without sales owes nothing.
  const QHash<QString, std::int64_t>& customerBalances() const;
  // balance() of every supplier at once, and unattributedPayables().
  struct SupplierBalances {
    QHash<QString, std::int64_t> bySupplier;
    std::int64_t withoutSupplier = 0;
  };
  // Built once per snapshot; the copy shares the cached tables.
  SupplierBalances supplierBalances() const;
  std::int64_t receivables() const;
  std::int64_t payables() const;
  std::int64_t unattributedPayables() const;

 private:
  SnapshotPtr owner_;
  const DashboardSnapshot* snapshot_;
};

// The customer returns of a ledger summed by sale id, built in one pass.
QHash<QString, SaleReturnTotals> saleReturnTotals(const BusinessLedger& ledger);

// Total plus refunded minus paid minus returned, clamped to
// 0 … kMaxLedgerBalanceMinor: what the sale still owes.
std::int64_t saleBalanceWith(const Sale& sale, const SaleReturnTotals& totals);

// The valuation of returning `quantity` units of a sale line (customer) or
// purchase line (supplier). ArgumentError when the quantity is out of bounds.
class ReturnQuote {
 public:
  ReturnQuote(const DashboardSnapshot& snapshot, const TransactionLine& line, PartyKind kind, std::int64_t quantity);

  std::int64_t remainingQuantity() const { return remainingQuantity_; }
  std::int64_t amountMinor() const { return amountMinor_; }
  std::int64_t cashMinor() const { return cashMinor_; }
  // The part that reduces the open balance.
  std::int64_t creditMinor() const { return amountMinor_ - cashMinor_; }

 private:
  std::int64_t remainingQuantity_ = 0;
  std::int64_t amountMinor_ = 0;
  std::int64_t cashMinor_ = 0;
};

// The follow-up reminder of one sale: a prompt to contact the customer
// about buying again a year after the sale.
class PurchaseReminder {
 public:
  PurchaseReminder(Sale sale, const DateTime& referenceDate, std::optional<Party> customer, QString status);
  // The same with the dates already worked out: the sales of one calendar
  // day share them.
  PurchaseReminder(Sale sale, std::optional<Party> customer, QString status, DateTime dueDate, DateTime remindFrom,
                   DateTime asOf);

  const Sale& sale() const { return sale_; }
  const std::optional<Party>& customer() const { return customer_; }
  const QString& status() const { return status_; }
  const DateTime& dueDate() const { return dueDate_; }
  const DateTime& remindFrom() const { return remindFrom_; }
  const DateTime& asOf() const { return asOf_; }

  // Open for action from remindFrom on until the user marks it.
  bool due() const { return isDue(asOf_, remindFrom_, status_); }
  static bool isDue(const DateTime& asOf, const DateTime& remindFrom, const QString& status);

 private:
  Sale sale_;
  std::optional<Party> customer_;
  QString status_;
  DateTime dueDate_;
  DateTime remindFrom_;
  DateTime asOf_;
};

// The reminders of one snapshot, one per sale in list order, worked out
// once and kept compact: a reminder itself is made only when asked for, so
// filtering a long history never copies its sales.
class PurchaseReminders {
 public:
  explicit PurchaseReminders(SnapshotPtr snapshot);
  // The caller keeps the snapshot alive for the life of the set.
  explicit PurchaseReminders(const DashboardSnapshot& snapshot);

  qsizetype size() const { return static_cast<qsizetype>(entries_.size()); }
  PurchaseReminder at(qsizetype position) const;
  const Sale& sale(qsizetype position) const { return snapshot_->sales().at(position); }
  const QString& status(qsizetype position) const { return statuses_.at(entry(position).status); }
  bool due(qsizetype position) const;
  // The customer party's name, or the sale's own customer text without one.
  const QString& customerName(qsizetype position) const;

 private:
  struct Entry {
    qsizetype customer = -1;  // in customers_
    int dates = 0;            // in dates_
    int status = 0;           // in statuses_
  };
  struct Dates {
    DateTime due;
    DateTime from;
  };
  void build();
  const Entry& entry(qsizetype position) const { return entries_[static_cast<std::size_t>(position)]; }

  SnapshotPtr owner_;
  const DashboardSnapshot* snapshot_;
  DateTime asOf_;
  QList<Party> customers_;
  QList<QString> statuses_;
  QList<Dates> dates_;
  std::vector<Entry> entries_;
};

// One reminder per sale, in list order, whatever its date or balance.
QList<PurchaseReminder> purchaseReminders(const DashboardSnapshot& snapshot);

}  // namespace carvelo
