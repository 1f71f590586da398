/*
 * Answers what customers owe the shop and what the shop owes its suppliers as of the snapshot's
 * reference day, and derives return quotes and purchase reminders from the same records. Balances
 * are clamped for each sale or purchase before they are summed, so an overpaid one does not offset
 * another. Some answers come from tables in the snapshot's index, others are summed afresh from
 * the ledger. Sums run in 128 bits and are saturated to 64 bits when returned. Objects made from a
 * plain snapshot reference only borrow it, so the snapshot must outlive them.
 */
#include "core/queries/ledger_view.h"

#include <QSet>
#include <algorithm>
#include <utility>
#include <vector>

#include "core/records/business_ledger.h"
#include "core/records/calendar.h"
#include "core/records/purchase_key.h"
#include "core/records/snapshot_index.h"
#include "core/support/errors.h"
#include "core/support/wide_int.h"

namespace carvelo {
namespace {

// An overpayment becomes nothing owed: a total of 500 with 700 paid gives 0, not -200.
std::int64_t clampBalance(Int128 value) {
  if (value < 0) return 0;
  if (value > kMaxLedgerBalanceMinor) return kMaxLedgerBalanceMinor;
  return static_cast<std::int64_t>(value);
}

// Widened before multiplying, so the product cannot overflow 64 bits. The discount is for the
// whole line, not per unit: 3 at 250 less 50 is 700.
Int128 lineNet(const TransactionLine& line) {
  return static_cast<Int128>(line.quantity) * line.unitPriceMinor - line.discountMinor;
}

// The three sums stay apart and unclamped while rows are added in any order; clamping midway would
// lose a payment read before its line.
struct PurchaseSums {
  Int128 total = 0;
  Int128 paid = 0;
  Int128 credited = 0;

  // Total 1000, paid 600 and credited 150 leave 250.
  std::int64_t balance() const { return clampBalance(total - paid - credited); }
};

// What every purchase is worth, was paid and was credited, per supplier;
// with `only` given, the other suppliers (or the absent one) are left out.
QHash<PurchaseKey, PurchaseSums> purchaseSums(const DashboardSnapshot& snapshot, const std::optional<QString>* only) {
  // Points into the snapshot's own batches, so it is for use within this call. The first batch
  // with an id wins.
  QHash<QString, const MedicineBatch*> batches;
  batches.reserve(snapshot.batches().size());
  for (const auto& batch : snapshot.batches()) {
    if (!batches.contains(batch.id)) batches.insert(batch.id, &batch);
  }
  // A null `only` takes all suppliers, while one pointing at an empty optional takes just the
  // purchases without a supplier.
  const auto wanted = [&](const std::optional<QString>& supplier) { return only == nullptr || *only == supplier; };
  const std::int64_t referenceDay = snapshot.referenceDate().dayNumber();

  QHash<PurchaseKey, PurchaseSums> sums;
  for (const auto& line : snapshot.purchaseLines()) {
    if (line.status != ConfirmationStatus::confirmed) continue;
    if (line.date.dayNumber() > referenceDay) continue;
    const auto batch = batches.value(line.batchId);
    // The supplier is known through the batch alone, so a line whose batch is not found is left
    // out.
    if (batch == nullptr || !wanted(batch->supplierId)) continue;
    sums[PurchaseKey{line.invoiceId, batch->supplierId}].total += lineNet(line);
  }
  for (const auto& payment : snapshot.ledger().payments()) {
    if (payment.kind != PartyKind::supplier || !wanted(payment.partyId)) continue;
    // A payment names its supplier itself and needs no batch.
    sums[PurchaseKey{payment.invoiceId, payment.partyId}].paid += payment.amountMinor;
  }
  for (const auto& ret : snapshot.ledger().returns()) {
    if (ret.kind != PartyKind::supplier) continue;
    const auto batch = batches.value(ret.batchId);
    // A return whose batch is not found counts under the absent supplier, unlike a purchase line,
    // which is dropped.
    const std::optional<QString> supplier = batch ? batch->supplierId : std::nullopt;
    if (!wanted(supplier)) continue;
    // The part given back in cash does not reduce the debt: a return worth 300 with 100 in cash
    // credits 200.
    sums[PurchaseKey{ret.invoiceId, supplier}].credited += static_cast<Int128>(ret.amountMinor) - ret.cashMinor;
  }
  return sums;
}

// The sum of one supplier's balances over the purchases up to the day.
Int128 purchasesBalance(const DashboardSnapshot& snapshot, const std::optional<QString>& supplierId) {
  const auto sums = purchaseSums(snapshot, &supplierId);
  if (sums.isEmpty()) return 0;
  const std::int64_t referenceDay = snapshot.referenceDate().dayNumber();
  Int128 total = 0;
  // Walks the purchases rather than the sums, so sums for a purchase that is not listed, or is
  // dated after the day, add nothing. An id listed twice is added twice.
  for (const auto& purchase : snapshot.purchases()) {
    if (purchase.date.dayNumber() > referenceDay) continue;
    const auto found = sums.constFind(PurchaseKey{purchase.id, supplierId});
    if (found != sums.cend()) total += found->balance();
  }
  return total;
}

// floor(|a| * |k| / d) with the sign of a * k, for d >= 1, in 128 bits.
Int128 mulDivTrunc(Int128 a, Int128 k, Int128 d) {
  const bool negative = (a < 0) != (k < 0);
  const Int128 absA = a < 0 ? -a : a;
  const Int128 absK = k < 0 ? -k : k;
  // Splitting a into q * d + r keeps the products smaller than a * k would be. For a = 1000, k =
  // 2, d = 3: q = 333 and r = 1 give 666 + 2 / 3 = 666, the same as 2000 / 3 cut off.
  const Int128 q = absA / d;
  const Int128 r = absA % d;
  const auto whole = checkedMul(q, absK);
  const auto part = checkedMul(r, absK);
  // Stands as the result when a product or the sum overflows; callers then saturate it to 64 bits.
  Int128 result = std::numeric_limits<Int128>::max();
  if (whole && part) {
    if (const auto sum = checkedAdd(*whole, *part / d)) result = *sum;
  }
  return negative ? -result : result;
}

}  // namespace

// The key is the return's invoiceId, which the callers look up with the sale's id. Supplier
// returns are skipped.
QHash<QString, SaleReturnTotals> saleReturnTotals(const BusinessLedger& ledger) {
  QHash<QString, SaleReturnTotals> totals;
  for (const auto& ret : ledger.returns()) {
    if (ret.kind != PartyKind::customer) continue;
    auto& entry = totals[ret.invoiceId];
    entry.refunded += ret.cashMinor;
    entry.returned += ret.amountMinor;
  }
  return totals;
}

// Cash refunded is added back because the return's full worth is taken off: a sale of 1000 with
// 600 paid and a return of 300, of which 100 in cash, leaves 1000 + 100 - 600 - 300 = 200.
std::int64_t saleBalanceWith(const Sale& sale, const SaleReturnTotals& totals) {
  return clampBalance(static_cast<Int128>(sale.totalMinor) + totals.refunded - sale.paidMinor - totals.returned);
}

// The pointer is read from owner_ after the move, so owner_ must be declared ahead of snapshot_ in
// the class.
LedgerView::LedgerView(SnapshotPtr snapshot) : owner_(std::move(snapshot)), snapshot_(owner_.get()) {}

LedgerView::LedgerView(const DashboardSnapshot& snapshot) : snapshot_(&snapshot) {}

// Compares whole days, so a later hour on the reference day still counts.
bool LedgerView::asOf(const DateTime& date) const { return date.dayNumber() <= snapshot_->referenceDate().dayNumber(); }

// A customer recorded for the sale in the ledger wins; otherwise the id is derived from the
// customer text on the sale.
QString LedgerView::customerId(const Sale& sale) const {
  if (const auto id = snapshot_->ledger().saleCustomers().value(sale.id)) return *id;
  return legacyCustomerId(sale.customer);
}

// Collects parties derived from the sales or the supplier list, lets those registered in the
// ledger replace them by id, and sorts by lower-case name. Each id appears once.
QList<Party> LedgerView::parties(PartyKind kind) const {
  QList<Party> entries;
  QHash<QString, qsizetype> positions;
  // A repeated id overwrites the earlier party in its old place, so the last one put wins without
  // changing the order.
  const auto put = [&](Party party) {
    const auto found = positions.constFind(party.id);
    if (found != positions.cend()) {
      entries[*found] = std::move(party);
      return;
    }
    positions.insert(party.id, entries.size());
    entries.append(std::move(party));
  };

  if (kind == PartyKind::customer) {
    // A customer enters at its first sale up to the day, named after its
    // last one; the index already holds each customer's sales in order.
    struct Derived {
      qsizetype first;
      QString id;
      QString name;
    };
    std::vector<Derived> derived;
    const std::int64_t referenceDay = snapshot_->referenceDate().dayNumber();
    const auto& sales = snapshot_->sales();
    // The lambda's `positions` are places in the sales list and hide the outer table of party ids.
    snapshot_->index().customerSales().forEach([&](const QString& id, const PersistentList<qsizetype>& positions) {
      qsizetype first = -1;
      qsizetype last = -1;
      for (const qsizetype at : positions) {
        if (sales.at(at).date.dayNumber() > referenceDay) continue;
        if (first < 0) first = at;
        last = at;
      }
      // A customer whose sales all lie after the day is not derived, though a registered party may
      // still bring it in.
      if (first >= 0) derived.push_back({first, id, sales.at(last).customer});
    });
    // Puts the customers in the order of their first sale whatever order the index visits them in;
    // this order later decides between equal names.
    std::sort(derived.begin(), derived.end(), [](const Derived& a, const Derived& b) { return a.first < b.first; });
    entries.reserve(static_cast<qsizetype>(derived.size()));
    positions.reserve(static_cast<qsizetype>(derived.size()));
    for (Derived& customer : derived) {
      put(Party{std::move(customer.id), std::move(customer.name), {}, {}, PartyKind::customer});
    }
  } else {
    for (const auto& supplier : snapshot_->suppliers()) {
      put(Party{supplier.id, supplier.name, {}, {}, PartyKind::supplier});
    }
  }
  // Must follow the derived entries, since a registered party is meant to overwrite them.
  for (const auto& party : snapshot_->ledger().parties()) {
    if (party.kind == kind) put(party);
  }

  // Lower-cases each name once instead of in every comparison; the index leads back to the party,
  // and the stable sort keeps ties in entry order.
  QList<std::pair<QString, qsizetype>> keys;
  keys.reserve(entries.size());
  for (qsizetype i = 0; i < entries.size(); ++i) keys.append({entries.at(i).name.toLower(), i});
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  QList<Party> sorted;
  sorted.reserve(entries.size());
  for (const auto& key : keys) sorted.append(entries.at(key.second));
  return sorted;
}

// Finds one party without building the list. The searches run backwards so that the last match
// wins, which agrees with the overwriting in parties(), and the ledger is asked first for the same
// reason.
std::optional<Party> LedgerView::party(PartyKind kind, const QString& id) const {
  const auto& registered = snapshot_->ledger().parties();
  for (auto it = registered.crbegin(); it != registered.crend(); ++it) {
    if (it->kind == kind && it->id == id) return *it;
  }
  if (kind == PartyKind::supplier) {
    const auto& suppliers = snapshot_->suppliers();
    for (auto it = suppliers.crbegin(); it != suppliers.crend(); ++it) {
      if (it->id == id) return Party{it->id, it->name, {}, {}, PartyKind::supplier};
    }
    return std::nullopt;
  }
  // The derived customer takes the name of its last sale up to the day.
  const std::int64_t referenceDay = snapshot_->referenceDate().dayNumber();
  const auto* positions = snapshot_->index().customerSales().find(id);
  if (positions == nullptr) return std::nullopt;
  const auto& sales = snapshot_->sales();
  for (auto it = positions->crbegin(); it != positions->crend(); ++it) {
    const Sale& sale = sales.at(*it);
    if (sale.date.dayNumber() <= referenceDay) {
      return Party{id, sale.customer, {}, {}, PartyKind::customer};
    }
  }
  return std::nullopt;
}

// Gives positions in the snapshot's sales, including sales after the reference day, so a caller
// that needs the day's view must test them with asOf().
QList<qsizetype> LedgerView::salesOfCustomer(const QString& customerId) const {
  const auto* positions = snapshot_->index().customerSales().find(customerId);
  return positions ? positions->toList() : QList<qsizetype>();
}

// An unknown pair of purchase and supplier gives 0.
std::int64_t LedgerView::supplierPurchaseTotal(const QString& purchaseId,
                                               const std::optional<QString>& supplierId) const {
  const auto* amounts = snapshot_->index().purchaseLedger().find(purchaseId, supplierId);
  return amounts ? saturateToInt64(amounts->total) : 0;
}

// Reads the index's sums instead of scanning the ledger, then clamps them as
// PurchaseSums::balance() does.
std::int64_t LedgerView::supplierPurchaseBalance(const QString& purchaseId,
                                                 const std::optional<QString>& supplierId) const {
  const auto* amounts = snapshot_->index().purchaseLedger().find(purchaseId, supplierId);
  return amounts ? clampBalance(amounts->total - amounts->paid - amounts->credited) : 0;
}

QHash<QString, std::int64_t> LedgerView::supplierPurchaseBalances(const std::optional<QString>& supplierId) const {
  QHash<QString, std::int64_t> balances;
  // The flag in the key tells an absent supplier from one whose id is an empty string.
  const auto* purchases =
      snapshot_->index().purchaseLedger().bySupplier.find({supplierId.has_value(), supplierId.value_or(QString())});
  if (purchases == nullptr) return balances;
  balances.reserve(purchases->size());
  purchases->forEach([&](const QString& purchaseId, const SnapshotIndex::PurchaseAmounts& amounts) {
    // A settled purchase stays in the table with 0.
    balances.insert(purchaseId, clampBalance(amounts.total - amounts.paid - amounts.credited));
  });
  return balances;
}

// A sale without returns gives zero totals, so callers need no special case.
SaleReturnTotals LedgerView::returnTotals(const QString& saleId) const {
  const auto* amounts = snapshot_->index().saleReturns().find(saleId);
  return amounts ? SaleReturnTotals{amounts->refunded, amounts->returned} : SaleReturnTotals{};
}

std::int64_t LedgerView::refunded(const QString& saleId) const {
  return saturateToInt64(returnTotals(saleId).refunded);
}

std::int64_t LedgerView::returned(const QString& saleId) const {
  return saturateToInt64(returnTotals(saleId).returned);
}

std::int64_t LedgerView::saleBalance(const Sale& sale) const { return saleBalanceWith(sale, returnTotals(sale.id)); }

// Each sale is clamped before it is added: 200 owed on one sale and 50 overpaid on another make
// 200, not 150. A supplier's balance is summed from the ledger through purchasesBalance().
std::int64_t LedgerView::balance(const Party& party) const {
  if (party.kind == PartyKind::supplier) {
    return saturateToInt64(purchasesBalance(*snapshot_, party.id));
  }
  const std::int64_t referenceDay = snapshot_->referenceDate().dayNumber();
  Int128 total = 0;
  if (const auto* positions = snapshot_->index().customerSales().find(party.id)) {
    for (const qsizetype at : *positions) {
      const Sale& sale = snapshot_->sales().at(at);
      if (sale.date.dayNumber() <= referenceDay) total += saleBalanceWith(sale, returnTotals(sale.id));
    }
  }
  return saturateToInt64(total);
}

namespace {

// One pass over the index's purchase sums instead of one per supplier.
LedgerView::SupplierBalances computeSupplierBalances(const DashboardSnapshot& snapshot) {
  // Counts how often a purchase id is listed up to the day, to match purchasesBalance(), which
  // adds a balance per listed purchase: an id listed twice with 300 open owes 600.
  QHash<QString, int> eligible;
  const std::int64_t referenceDay = snapshot.referenceDate().dayNumber();
  for (const auto& purchase : snapshot.purchases()) {
    if (purchase.date.dayNumber() <= referenceDay) ++eligible[purchase.id];
  }
  QHash<QString, Int128> totals;
  Int128 withoutSupplier = 0;
  snapshot.index().purchaseLedger().bySupplier.forEach(
      [&](const SnapshotIndex::SupplierKey& supplier, const auto& purchases) {
        Int128 owed = 0;
        purchases.forEach([&](const QString& purchaseId, const SnapshotIndex::PurchaseAmounts& amounts) {
          // 0 for a purchase that is not listed or lies after the day, which leaves its sums out.
          const int times = eligible.value(purchaseId, 0);
          if (times > 0)
            owed += static_cast<Int128>(clampBalance(amounts.total - amounts.paid - amounts.credited)) * times;
        });
        // An unset flag marks purchases without a supplier, kept out of the table so they cannot
        // mix with an empty id.
        if (supplier.first) {
          totals[supplier.second] += owed;
        } else {
          withoutSupplier += owed;
        }
      });
  LedgerView::SupplierBalances balances;
  for (auto it = totals.cbegin(); it != totals.cend(); ++it) balances.bySupplier.insert(it.key(), saturateToInt64(*it));
  balances.withoutSupplier = saturateToInt64(withoutSupplier);
  return balances;
}

// Hands the index a function that fills the balances of all parties. That function reads other
// tables of the same index, so those must not in turn depend on the party balances. The reference
// belongs to the index and lives no longer than the snapshot.
const SnapshotIndex::PartyBalances& partyBalancesOf(const DashboardSnapshot& snapshot) {
  return snapshot.index().partyBalances([&snapshot] {
    SnapshotIndex::PartyBalances balances;
    const std::int64_t referenceDay = snapshot.referenceDate().dayNumber();
    const auto& returns = snapshot.index().saleReturns();
    const auto& sales = snapshot.sales();
    // The sales are already grouped by customer id in the index.
    snapshot.index().customerSales().forEach([&](const QString& customerId, const auto& positions) {
      Int128 owed = 0;
      for (const qsizetype at : positions) {
        const Sale& sale = sales.at(at);
        if (sale.date.dayNumber() > referenceDay) continue;
        const auto* amounts = returns.find(sale.id);
        owed += saleBalanceWith(sale,
                                amounts ? SaleReturnTotals{amounts->refunded, amounts->returned} : SaleReturnTotals{});
      }
      // A customer with sales only after the day is still entered, with 0.
      balances.customers.insert(customerId, saturateToInt64(owed));
    });
    const LedgerView::SupplierBalances suppliers = computeSupplierBalances(snapshot);
    balances.suppliers = suppliers.bySupplier;
    balances.withoutSupplier = suppliers.withoutSupplier;
    return balances;
  });
}

}  // namespace

// Holds just the customer ids that the index groups sales under, so a registered customer without
// sales may be missing and owes nothing.
const QHash<QString, std::int64_t>& LedgerView::customerBalances() const {
  return partyBalancesOf(*snapshot_).customers;
}

LedgerView::SupplierBalances LedgerView::supplierBalances() const {
  const SnapshotIndex::PartyBalances& all = partyBalancesOf(*snapshot_);
  return {all.suppliers, all.withoutSupplier};
}

std::int64_t LedgerView::receivables() const {
  // Every sale up to the day has its customer among the parties, and party
  // ids are unique there, so this equals the sum of the customers' balances.
  const auto totals = saleReturnTotals(snapshot_->ledger());
  const std::int64_t referenceDay = snapshot_->referenceDate().dayNumber();
  Int128 total = 0;
  for (const auto& sale : snapshot_->sales()) {
    if (sale.date.dayNumber() <= referenceDay) total += saleBalanceWith(sale, totals.value(sale.id));
  }
  return saturateToInt64(total);
}

// The empty optional selects the purchases whose batches name no supplier.
std::int64_t LedgerView::unattributedPayables() const {
  return saturateToInt64(purchasesBalance(*snapshot_, std::nullopt));
}

std::int64_t LedgerView::payables() const {
  // Ids from the supplier list and from the ledger together. A balance under an id found in
  // neither is left out of the sum below.
  QSet<QString> supplierIds;
  for (const auto& supplier : snapshot_->suppliers()) supplierIds.insert(supplier.id);
  for (const auto& party : snapshot_->ledger().parties()) {
    if (party.kind == PartyKind::supplier) supplierIds.insert(party.id);
  }
  // The recorded suppliers' balances and what is owed to none, from the
  // tables built once per snapshot.
  const SnapshotIndex::PartyBalances& all = partyBalancesOf(*snapshot_);
  Int128 total = all.withoutSupplier;
  for (auto it = all.suppliers.cbegin(); it != all.suppliers.cend(); ++it) {
    if (supplierIds.contains(it.key())) total += *it;
  }
  return saturateToInt64(total);
}

// Prices the return of `quantity` units of one line and splits the amount into what lowers the
// open balance and what is paid in cash. A quantity that does not fit throws before any figure is
// set.
ReturnQuote::ReturnQuote(const DashboardSnapshot& snapshot, const TransactionLine& line, PartyKind kind,
                         std::int64_t quantity) {
  Int128 already = 0;
  // Earlier returns of this very line, matched by kind as well as line id.
  for (const auto& ret : snapshot.ledger().returns()) {
    if (ret.kind == kind && ret.lineId == line.id) already += ret.quantity;
  }
  const Int128 remaining = static_cast<Int128>(line.quantity) - already;
  // Also rejects a line quantity below 1, which mulDivTrunc could not take as its divisor.
  if (quantity < 1 || quantity > remaining || line.quantity < 1) {
    throw ArgumentError(QStringLiteral("Return quantity exceeds the remaining original quantity."));
  }
  remainingQuantity_ = saturateToInt64(remaining);

  // Exact proportional parts: the remainder paisa fall to the later parts,
  // so all parts of a line add up to its net value.
  const Int128 net = lineNet(line);
  // The amount is the difference of two running shares, not a rounded share of its own. A net of
  // 100 over 3 units, returned singly, gives 33 - 0 = 33, 66 - 33 = 33 and 100 - 66 = 34, together
  // 100.
  amountMinor_ =
      saturateToInt64(mulDivTrunc(net, already + quantity, line.quantity) - mulDivTrunc(net, already, line.quantity));

  const LedgerView view(snapshot);
  // Stays 0 when the sale or purchase is not found, and then the whole amount is paid in cash.
  std::int64_t open = 0;
  if (kind == PartyKind::customer) {
    if (const auto at = snapshot.index().saleIds().first(line.invoiceId)) {
      open = view.saleBalance(snapshot.sales().at(*at));
    }
  } else {
    // Left empty when the batch is not found, the same supplier that purchaseSums gives such a
    // return.
    std::optional<QString> supplierId;
    if (const auto at = snapshot.index().batchIds().first(line.batchId)) {
      supplierId = snapshot.batches().at(*at).supplierId;
    }
    open = view.supplierPurchaseBalance(line.invoiceId, supplierId);
  }
  // The return first pays off what is still open and only the excess is cash: 300 against 200 open
  // gives 100, against 400 open gives 0.
  cashMinor_ = amountMinor_ > open ? amountMinor_ - open : 0;
}

// A sale of 10 March 2024 falls due on 10 March 2025 and is reminded of from 10 December 2024. The
// dates are built from sale_ and dueDate_, so those members must be declared before the ones that
// read them.
PurchaseReminder::PurchaseReminder(Sale sale, const DateTime& referenceDate, std::optional<Party> customer,
                                   QString status)
    : sale_(std::move(sale)),
      customer_(std::move(customer)),
      status_(std::move(status)),
      dueDate_(monthsAfter(sale_.date, 12)),
      remindFrom_(monthsAfter(dueDate_, -3)),
      asOf_(inventoryDay(referenceDate)) {}

// Takes dates already worked out, so PurchaseReminders can share them among the sales of a day.
PurchaseReminder::PurchaseReminder(Sale sale, std::optional<Party> customer, QString status, DateTime dueDate,
                                   DateTime remindFrom, DateTime asOf)
    : sale_(std::move(sale)),
      customer_(std::move(customer)),
      status_(std::move(status)),
      dueDate_(dueDate),
      remindFrom_(remindFrom),
      asOf_(asOf) {}

// Due from the very moment remindFrom is reached, and it stays due after the due date has passed.
// Only the exact texts Dismissed and Contacted end it; any other status leaves it open.
bool PurchaseReminder::isDue(const DateTime& asOf, const DateTime& remindFrom, const QString& status) {
  if (asOf.fieldMicros() < remindFrom.fieldMicros()) return false;
  return status != QStringLiteral("Dismissed") && status != QStringLiteral("Contacted");
}

// build() reads snapshot_, so it runs in the body, once the pointers are set.
PurchaseReminders::PurchaseReminders(SnapshotPtr snapshot) : owner_(std::move(snapshot)), snapshot_(owner_.get()) {
  build();
}

PurchaseReminders::PurchaseReminders(const DashboardSnapshot& snapshot) : snapshot_(&snapshot) { build(); }

// Gives each sale a small entry at the sale's own position, holding indexes into shared lists of
// customers, dates and statuses. The readers below then need lookups only.
void PurchaseReminders::build() {
  const DashboardSnapshot& shop = *snapshot_;
  const auto& sales = shop.sales();
  asOf_ = inventoryDay(shop.referenceDate());
  // Sized before the callbacks below, which write entries by sale position and in no fixed order.
  entries_.resize(static_cast<std::size_t>(sales.size()));

  // The customer party of every sale: parties() holds each id once, and the
  // index already groups the sales by customer id.
  customers_ = LedgerView(shop).parties(PartyKind::customer);
  QHash<QString, qsizetype> byId;
  byId.reserve(customers_.size());
  for (qsizetype i = 0; i < customers_.size(); ++i) byId.insert(customers_.at(i).id, i);
  shop.index().customerSales().forEach([&](const QString& id, const auto& positions) {
    const auto found = byId.constFind(id);
    // Sales of a customer who is not among the parties keep their initial customer index; readers
    // take a negative one as no party.
    if (found == byId.cend()) return;
    for (const qsizetype at : positions) entries_[static_cast<std::size_t>(at)].customer = *found;
  });

  // The stored statuses are few; every other sale is pending.
  statuses_.append(QStringLiteral("Pending"));
  QHash<QString, int> statusOf;
  for (const auto& [saleId, status] : shop.ledger().reminderStatuses()) {
    // Reuses the index of a status already listed, so each text is held once.
    qsizetype known = statuses_.indexOf(status);
    if (known < 0) {
      known = statuses_.size();
      statuses_.append(status);
    }
    statusOf.insert(saleId, static_cast<int>(known));
  }

  // Every sale of one calendar day has the same dates.
  QHash<std::int64_t, int> datesOfDay;
  for (qsizetype at = 0; at < sales.size(); ++at) {
    const Sale& sale = sales.at(at);
    Entry& entry = entries_[static_cast<std::size_t>(at)];
    auto dates = datesOfDay.constFind(sale.date.dayNumber());
    if (dates == datesOfDay.cend()) {
      const DateTime due = monthsAfter(sale.date, 12);
      // The size before the append is the index of the row added on the next line, so the two must
      // stay in this order.
      dates = datesOfDay.insert(sale.date.dayNumber(), static_cast<int>(dates_.size()));
      dates_.append(Dates{due, monthsAfter(due, -3)});
    }
    entry.dates = *dates;
    if (!statusOf.isEmpty()) entry.status = statusOf.value(sale.id, 0);
  }
}

// Puts a full reminder together from the shared lists. The position must be that of a sale in the
// snapshot.
PurchaseReminder PurchaseReminders::at(qsizetype position) const {
  const Entry& found = entry(position);
  const Dates& dates = dates_.at(found.dates);
  return PurchaseReminder(sale(position),
                          found.customer < 0 ? std::nullopt : std::optional<Party>(customers_.at(found.customer)),
                          statuses_.at(found.status), dates.due, dates.from, asOf_);
}

// Tests the shared dates and status directly, without building a reminder, so it suits filtering
// many sales.
bool PurchaseReminders::due(qsizetype position) const {
  const Entry& found = entry(position);
  return PurchaseReminder::isDue(asOf_, dates_.at(found.dates).from, statuses_.at(found.status));
}

// Prefers the party's name, which may differ from the text on the sale, and falls back on that
// text when there is no party.
const QString& PurchaseReminders::customerName(qsizetype position) const {
  const Entry& found = entry(position);
  return found.customer < 0 ? sale(position).customer : customers_.at(found.customer).name;
}

// One reminder per sale, in sale order and whether due or not; the caller filters them.
QList<PurchaseReminder> purchaseReminders(const DashboardSnapshot& snapshot) {
  const PurchaseReminders all(snapshot);
  QList<PurchaseReminder> reminders;
  reminders.reserve(all.size());
  for (qsizetype at = 0; at < all.size(); ++at) reminders.append(all.at(at));
  return reminders;
}

}  // namespace carvelo
