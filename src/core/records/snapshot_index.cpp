/*
 * Builds look-up tables and running sums over a snapshot's records, each on first use, and carries
 * them to the next snapshot at the cost of what a write changed. The accessors near the end build
 * a part whole; deriveFrom takes the earlier index's built parts and applies the differences, or
 * leaves a part to be built anew when they cannot be applied. Both ways go through the same small
 * helpers, which take a record in with 1 and out with -1, so a derived part must equal a freshly
 * built one. Some parts read others, so deriveFrom seeds stock and ids first.
 */
#include "core/records/snapshot_index.h"

#include "core/records/business_ledger.h"
#include "core/records/dashboard_snapshot.h"
#include "core/records/issue_order.h"
#include "core/records/medicine_activity.h"
#include "core/records/returnable_lines.h"
#include "core/support/medicine_text.h"
#include "core/support/validation_exceptions.h"
#include "core/support/write_work.h"

#include <QHash>

#include <algorithm>
#include <type_traits>
#include <utility>
#include <vector>

namespace carvelo {
namespace {

template <typename T>
SnapshotIndex::Ids buildIds(const PersistentList<T>& records) {
  SnapshotIndex::Ids ids;
  // The table reads the ids back from its own copy of the list, which
  // shares the records.
  ids.positions = IdPositions::built(
      records.size(), [records](qsizetype at) -> const QString& { return records.at(at).id; }, &ids.duplicates);
  return ids;
}

// Null when the write changed an existing record's id or removed records:
// the part is then built anew on first use.
template <typename T>
std::shared_ptr<const SnapshotIndex::Ids> deriveIds(const std::shared_ptr<const SnapshotIndex::Ids>& part,
                                                    const PersistentList<T>& before, const PersistentList<T>& after) {
  // An untouched list keeps the very same table, so nothing is copied.
  if (after.sharesAllWith(before)) return part;
  if (after.size() < before.size()) return nullptr;
  bool renamed = false;
  // Visits positions both lists have; records added at the end are handled by the loop below.
  after.forEachUnsharedPosition(before, [&](qsizetype i) {
    if (!renamed && before.at(i).id != after.at(i).id) renamed = true;
  });
  if (renamed) return nullptr;
  auto next = std::make_shared<SnapshotIndex::Ids>(*part);
  for (qsizetype i = before.size(); i < after.size(); ++i) {
    // An id already present keeps its earlier position and only raises the flag. The flag never
    // needs lowering here, since a renamed or removed record has already led to a rebuild.
    if (!next->positions.insertIfAbsent(after.at(i).id, i)) next->duplicates = true;
  }
  return next;
}

// The entries of a plain table, put into a map at once: a whole history is
// gathered in the table first, and each node of the map is made at its
// final size.
template <typename Map, typename Key, typename Value>
Map builtFrom(const QHash<Key, Value>& table) {
  std::vector<std::pair<Key, Value>> entries;
  entries.reserve(static_cast<std::size_t>(table.size()));
  for (auto it = table.cbegin(); it != table.cend(); ++it) entries.emplace_back(it.key(), it.value());
  return Map::built(std::move(entries));
}

// A counted set of one key per record, taken with `keyOf`.
template <typename Map, typename T, typename KeyOf>
Map buildKeys(const PersistentList<T>& records, KeyOf keyOf) {
  using Key = typename std::decay_t<decltype(*keyOf(records.at(0)))>;
  // The records.at(0) above stands inside decltype and is never run, so an empty list is fine and
  // gives an empty map.
  QHash<Key, qsizetype> counts;
  for (const T& record : records) {
    // A record without a key is passed over, just as addKey does when deriving.
    if (auto key = keyOf(record)) ++counts[*key];
  }
  return builtFrom<Map>(counts);
}

// Moves the count of a record's key by delta. Two records with one key count 2; taking one out
// leaves 1 and the key stays, and taking out the other removes it. Being in the map therefore
// means that some record still has the key.
template <typename Map, typename T, typename KeyOf>
void addKey(Map& keys, const T& record, KeyOf& keyOf, qsizetype delta) {
  const auto key = keyOf(record);
  if (!key) return;
  qsizetype& count = keys.slot(*key);
  count += delta;
  // The reference `count` points into the map and must not be used after this removal.
  if (count == 0) keys.remove(*key);
}

// The part of a list's index after a write: `change(part, record, -1 or 1)`
// takes a record out or puts it in, for the positions the write changed.
// `same` tells records whose entries cannot differ, so most changed records
// (a batch whose quantity changed) cost nothing at all.
template <typename Map, typename T, typename Same, typename Change>
std::shared_ptr<const Map> deriveChanged(const std::shared_ptr<const Map>& part, const PersistentList<T>& before,
                                         const PersistentList<T>& after, Same same, Change change) {
  // Returns the old part itself when the write left this list alone.
  if (after.sharesAllWith(before)) return part;
  auto next = std::make_shared<Map>(*part);
  after.forEachUnsharedPosition(before, [&](qsizetype i) {
    if (same(before.at(i), after.at(i))) return;
    // The old record goes out before the new one comes in. For maps keyed by invoice text the
    // order matters: when sale A's number goes from 5 to 6, entry A is removed and then set to 6,
    // while the other order would leave no entry at all.
    change(*next, before.at(i), -1);
    change(*next, after.at(i), 1);
  });
  // At most one of these two loops runs: the first when the list got shorter, the second when it
  // grew.
  for (qsizetype i = after.size(); i < before.size(); ++i) change(*next, before.at(i), -1);
  for (qsizetype i = before.size(); i < after.size(); ++i) change(*next, after.at(i), 1);
  return next;
}

// deriveChanged for counted sets: the sign is passed straight on as the change in the key's count.
// `same` may be stricter than the key, since taking a key out and putting it back leaves its count
// as it was.
template <typename Map, typename T, typename KeyOf, typename Same>
std::shared_ptr<const Map> deriveKeys(const std::shared_ptr<const Map>& part, const PersistentList<T>& before,
                                      const PersistentList<T>& after, KeyOf keyOf, Same same) {
  return deriveChanged(part, before, after, same,
                       [&](Map& keys, const T& record, int sign) { addKey(keys, record, keyOf, sign); });
}

// Wrapped in an optional only so that buildKeys and addKey can treat it like batchNumberKey, which
// can have no key.
std::optional<QString> saleInvoiceKey(const Sale& sale) { return medicineSearchKey(sale.invoice); }
std::optional<QString> purchaseInvoiceKey(const Purchase& purchase) { return medicineSearchKey(purchase.invoice); }
// Compares the texts themselves, which spares working out two search keys for each changed sale.
bool sameSaleInvoice(const Sale& a, const Sale& b) { return a.invoice == b.invoice; }
bool samePurchaseInvoice(const Purchase& a, const Purchase& b) { return a.invoice == b.invoice; }

// Pairs the number with its medicine, so that the same batch number under two medicines makes two
// keys. A batch without a medicine has none and is not counted.
std::optional<std::pair<QString, QString>> batchNumberKey(const MedicineBatch& batch) {
  if (!batch.medicineId) return std::nullopt;
  return std::pair<QString, QString>{*batch.medicineId, medicineSearchKey(batch.batchNumber)};
}
// Must compare every field batchNumberKey reads; a field left out would let a changed batch keep
// its old key.
bool sameBatchNumber(const MedicineBatch& a, const MedicineBatch& b) {
  return a.medicineId == b.medicineId && a.batchNumber == b.batchNumber;
}

// Medicines whose names give the same search key share one entry, which lists their ids.
void addMedicineName(SnapshotIndex::MedicineNames& names, const Medicine& medicine) {
  names.slot(medicineSearchKey(medicine.name)).append(medicine.id);
}

// A sale without an issue order leaves no entry. If two sales have the same invoice text, the one
// added later sets the value.
void addIssueOrder(SnapshotIndex::IssueOrders& orders, const Sale& sale) {
  if (const std::optional<std::int64_t> order = issueOrderOf(sale)) orders.slot(sale.invoice) = *order;
}

// A sale without an order put nothing in, so it must not take out an entry that another sale may
// have made under the same text.
void removeIssueOrder(SnapshotIndex::IssueOrders& orders, const Sale& sale) {
  if (issueOrderOf(sale)) orders.remove(sale.invoice);
}

// A number equal to the invoice text is not kept, because a look-up that finds nothing already
// shows that text. The map thus stays empty while no sale has a differing number, which the
// reference look-ups use as a shortcut.
bool issuedOtherNumber(const Sale& sale) { return sale.invoiceNumber && *sale.invoiceNumber != sale.invoice; }

void changeInvoiceNumber(SnapshotIndex::InvoiceNumbers& numbers, const Sale& sale, int sign) {
  // Applied both ways, so only a sale that could have made an entry removes one.
  if (!issuedOtherNumber(sale)) return;
  if (sign > 0) {
    numbers.slot(sale.invoice) = *sale.invoiceNumber;
  } else {
    numbers.remove(sale.invoice);
  }
}

void removeMedicineName(SnapshotIndex::MedicineNames& names, const Medicine& medicine) {
  const QString key = medicineSearchKey(medicine.name);
  QList<QString>& ids = names.slot(key);
  // Takes out one occurrence only, so an id listed twice under a name stays for the other record.
  ids.removeOne(medicine.id);
  // An empty list is dropped, so that a name no medicine has any longer is not found. `ids` must
  // not be used after this.
  if (ids.isEmpty()) names.remove(key);
}

// An opening balance counts whatever its state, so this overload lets deriveStock use one
// comparison for both kinds of record.
bool sameStatus(const OpeningBalance&, const OpeningBalance&) { return true; }
bool sameStatus(const StockMovement& a, const StockMovement& b) { return a.status == b.status; }

// These two overloads let addStock fill either the plain table of a whole build or the map of a
// derived part.
Int128& stockOf(SnapshotIndex::StockSums& sums, const QString& batchId) { return sums.slot(batchId); }
Int128& stockOf(QHash<QString, Int128>& sums, const QString& batchId) { return sums[batchId]; }

// Stock history: what each opening balance and confirmed movement adds.
template <typename Sums>
void addStock(Sums& sums, const OpeningBalance& balance, int sign) {
  // Widened to 128 bits before the sign is applied, so neither the negation nor the sum of a long
  // history is held to the record's own integer width.
  stockOf(sums, balance.batchId) += Int128(balance.quantity) * sign;
}
template <typename Sums>
void addStock(Sums& sums, const StockMovement& movement, int sign) {
  // An unconfirmed movement adds nothing in either direction. When a movement of 5 becomes
  // confirmed, deriveStock takes out 0 for the old record and adds 5 for the new one.
  if (movement.status == ConfirmationStatus::confirmed)
    stockOf(sums, movement.batchId) += Int128(movement.quantity) * sign;
}

// Changes the sums in place, so the caller passes its own copy and not the part the earlier index
// still holds. It runs once for opening balances and once for movements, into the same sums.
template <typename T>
void deriveStock(SnapshotIndex::StockSums& sums, const PersistentList<T>& before, const PersistentList<T>& after) {
  after.forEachUnsharedPosition(before, [&](qsizetype i) {
    const T& old = before.at(i);
    const T& now = after.at(i);
    // Only these fields reach the sums. A record that moved to another batch is subtracted from
    // the old batch and added to the new one.
    if (old.batchId == now.batchId && old.quantity == now.quantity && sameStatus(old, now)) return;
    addStock(sums, old, -1);
    addStock(sums, now, 1);
  });
  // A sum that comes back to 0 keeps its entry, which reads the same as no entry where the default
  // is 0.
  for (qsizetype i = after.size(); i < before.size(); ++i) addStock(sums, before.at(i), -1);
  for (qsizetype i = before.size(); i < after.size(); ++i) addStock(sums, after.at(i), 1);
}

// A sale's recorded link wins; without one the customer's id is derived from the name on the sale.
// customerSales() applies the same rule with tables of its own, so the two must stay in step.
QString customerIdOf(const Sale& sale, const StringMap& saleCustomers) {
  if (const auto id = saleCustomers.value(sale.id)) return *id;
  return legacyCustomerId(sale.customer);
}

// Sums customer returns by the sale they belong to, with the cash paid back kept apart from the
// full value returned. Supplier returns go to the purchase ledger instead.
void addReturn(SnapshotIndex::SaleReturns& returns, const LedgerReturn& ret, int sign) {
  if (ret.kind != PartyKind::customer) return;
  SnapshotIndex::ReturnAmounts& amounts = returns.slot(ret.invoiceId);
  amounts.refunded += Int128(ret.cashMinor) * sign;
  amounts.returned += Int128(ret.amountMinor) * sign;
}

// The supplier of the first batch with the id; nullopt for a batch without
// one, and `found` false for no batch at all.
std::optional<QString> supplierOfBatch(const DashboardSnapshot& snapshot, const QString& batchId, bool& found) {
  const auto position = snapshot.index().batchIds().first(batchId);
  found = position.has_value();
  return found ? snapshot.batches().at(*position).supplierId : std::nullopt;
}

// The first half tells whether there is a supplier at all, so a batch without one is kept apart
// from a supplier whose id is an empty text.
SnapshotIndex::SupplierKey supplierKey(const std::optional<QString>& supplierId) {
  return {supplierId.has_value(), supplierId.value_or(QString())};
}

// Makes the supplier's and the purchase's entries when they are not there yet, so it is for
// adding; PurchaseLedger::find reads without creating.
SnapshotIndex::PurchaseAmounts& amountsOf(SnapshotIndex::PurchaseLedger& ledger,
                                          const std::optional<QString>& supplierId, const QString& purchaseId) {
  return ledger.bySupplier.slot(supplierKey(supplierId)).slot(purchaseId);
}

void addPurchaseLine(SnapshotIndex::PurchaseLedger& ledger, const DashboardSnapshot& snapshot, const PurchaseLine& line,
                     int sign) {
  if (line.status != ConfirmationStatus::confirmed) return;
  // A line dated on the reference day counts and a later one does not. Old and new lines are both
  // judged by the day of the snapshot passed in, so a derived ledger is right only if the earlier
  // one was counted to the same day.
  if (line.date.dayNumber() > snapshot.referenceDate().dayNumber()) return;
  bool found = false;
  const auto supplier = supplierOfBatch(snapshot, line.batchId, found);
  if (!found) {
    // The line stays out of the totals, since its supplier is unknown. The id is noted so that
    // derivePurchaseLedger rebuilds when that batch arrives. Noting it while taking a line out
    // does no harm: an extra id can only cause a rebuild.
    ledger.missingBatches.insert(line.batchId, true);
    return;
  }
  // Quantity times price less the discount: 10 at 250 with 100 off adds 2400. The quantity is
  // widened first, so the product is worked out in 128 bits.
  amountsOf(ledger, supplier, line.invoiceId).total +=
      (Int128(line.quantity) * line.unitPriceMinor - line.discountMinor) * sign;
}

// The payment names its supplier itself, so no batch is looked up and a change of batches cannot
// move it.
void addPayment(SnapshotIndex::PurchaseLedger& ledger, const LedgerPayment& payment, int sign) {
  if (payment.kind != PartyKind::supplier) return;
  amountsOf(ledger, payment.partyId, payment.invoiceId).paid += Int128(payment.amountMinor) * sign;
}

void addSupplierReturn(SnapshotIndex::PurchaseLedger& ledger, const DashboardSnapshot& snapshot,
                       const LedgerReturn& ret, int sign) {
  if (ret.kind != PartyKind::supplier) return;
  bool found = false;
  const auto supplier = supplierOfBatch(snapshot, ret.batchId, found);
  // Unlike a purchase line, a return whose batch is missing still counts, under the key for no
  // supplier. The noted id makes the ledger be rebuilt once the batch arrives, which then moves
  // the credit.
  if (!found) ledger.missingBatches.insert(ret.batchId, true);
  // Only the part not paid back in cash is credit: a return of 500 with 200 in cash credits 300.
  amountsOf(ledger, supplier, ret.invoiceId).credited += (Int128(ret.amountMinor) - ret.cashMinor) * sign;
}

// Adds what changed between two versions of a list of additive records:
// `add(record, sign)` takes a record in (1) or out (-1).
template <typename T, typename Add>
void deriveAdditive(const PersistentList<T>& before, const PersistentList<T>& after, Add add) {
  after.forEachUnsharedPosition(before, [&](qsizetype i) {
    // Compares whole records, so a change in a field that is not summed costs one subtraction and
    // one equal addition and leaves the sums alone.
    if (before.at(i) == after.at(i)) return;
    add(before.at(i), -1);
    add(after.at(i), 1);
  });
  for (qsizetype i = after.size(); i < before.size(); ++i) add(before.at(i), -1);
  for (qsizetype i = before.size(); i < after.size(); ++i) add(after.at(i), 1);
}

}  // namespace

// Gives null when the supplier has no entry or has none for this purchase. The pointer leads into
// the ledger and is good only as long as the ledger is.
const SnapshotIndex::PurchaseAmounts* SnapshotIndex::PurchaseLedger::find(
    const QString& purchaseId, const std::optional<QString>& supplierId) const {
  const auto* purchases = bySupplier.find(supplierKey(supplierId));
  return purchases ? purchases->find(purchaseId) : nullptr;
}

// Only parts the earlier index had built are carried over; the rest stay unbuilt until something
// asks for them, so a write does not pay for parts nobody read. Here `a` is the new snapshot and
// `b` the earlier one.
void SnapshotIndex::deriveFrom(const SnapshotIndex& before) {
  const DashboardSnapshot& a = snapshot_;
  const DashboardSnapshot& b = before.snapshot_;

  if (const auto part = before.stock_.built()) {
    if (a.openingBalances().sharesAllWith(b.openingBalances()) &&
        a.stockMovements().sharesAllWith(b.stockMovements())) {
      stock_.seed(part);
    } else {
      // Works on a copy, because the earlier snapshot may still be read with its own sums.
      auto next = std::make_shared<StockSums>(*part);
      deriveStock(*next, b.openingBalances(), a.openingBalances());
      deriveStock(*next, b.stockMovements(), a.stockMovements());
      stock_.seed(std::move(next));
    }
  }

  const auto ids = [](const Lazy<Ids>& from, const Lazy<Ids>& to, const auto& beforeList, const auto& afterList) {
    // A null result leaves the part to be built from the new list on first use.
    if (const auto part = from.built()) to.seed(deriveIds(part, beforeList, afterList));
  };
  ids(before.saleIds_, saleIds_, b.sales(), a.sales());
  ids(before.purchaseIds_, purchaseIds_, b.purchases(), a.purchases());
  ids(before.batchIds_, batchIds_, b.batches(), a.batches());
  ids(before.medicineIds_, medicineIds_, b.medicines(), a.medicines());
  ids(before.saleLineIds_, saleLineIds_, b.saleLines(), a.saleLines());
  ids(before.purchaseLineIds_, purchaseLineIds_, b.purchaseLines(), a.purchaseLines());
  ids(before.movementIds_, movementIds_, b.stockMovements(), a.stockMovements());
  ids(before.supplierIds_, supplierIds_, b.suppliers(), a.suppliers());
  ids(before.partyIds_, partyIds_, b.ledger().parties(), a.ledger().parties());
  ids(before.paymentIds_, paymentIds_, b.ledger().payments(), a.ledger().payments());
  ids(before.returnIds_, returnIds_, b.ledger().returns(), a.ledger().returns());
  ids(before.reversalIds_, reversalIds_, b.ledger().reversals(), a.ledger().reversals());

  if (const auto part = before.saleInvoiceKeys_.built()) {
    saleInvoiceKeys_.seed(deriveKeys(part, b.sales(), a.sales(), saleInvoiceKey, sameSaleInvoice));
  }
  if (const auto part = before.purchaseInvoiceKeys_.built()) {
    purchaseInvoiceKeys_.seed(deriveKeys(part, b.purchases(), a.purchases(), purchaseInvoiceKey, samePurchaseInvoice));
  }
  if (const auto part = before.batchNumberKeys_.built()) {
    batchNumberKeys_.seed(deriveKeys(part, b.batches(), a.batches(), batchNumberKey, sameBatchNumber));
  }
  if (const auto part = before.medicineNames_.built()) {
    // The id is compared as well as the name, because the entries hold ids.
    medicineNames_.seed(deriveChanged(
        part, b.medicines(), a.medicines(),
        [](const Medicine& x, const Medicine& y) { return x.id == y.id && x.name == y.name; },
        [](MedicineNames& names, const Medicine& medicine, int sign) {
          sign > 0 ? addMedicineName(names, medicine) : removeMedicineName(names, medicine);
        }));
  }

  // Comes after stock and the ids, which deriveBatchFacts reads from this index. Were those not
  // seeded yet, asking for them would build them from all the records.
  if (const auto part = before.batchFacts_.built()) {
    batchFacts_.seed(deriveBatchFacts(*part, before));
  }
  if (const auto part = before.customerSales_.built()) {
    customerSales_.seed(deriveCustomerSales(*part, before));
  }
  // Never needs a rebuild: each return names its sale itself, so any change can be taken out and
  // put in by its own fields.
  if (const auto part = before.saleReturns_.built()) {
    auto next = std::make_shared<SaleReturns>(*part);
    deriveAdditive(b.ledger().returns(), a.ledger().returns(),
                   [&](const LedgerReturn& ret, int sign) { addReturn(*next, ret, sign); });
    saleReturns_.seed(std::move(next));
  }
  // Also needs the batch ids seeded above, through which each line and supplier return finds its
  // supplier.
  if (const auto part = before.purchaseLedger_.built()) {
    purchaseLedger_.seed(derivePurchaseLedger(*part, before));
  }
  if (const auto part = before.saleIssueOrders_.built()) {
    saleIssueOrders_.seed(deriveChanged(
        part, b.sales(), a.sales(),
        [](const Sale& x, const Sale& y) { return x.invoice == y.invoice && issueOrderOf(x) == issueOrderOf(y); },
        [](IssueOrders& orders, const Sale& sale, int sign) {
          sign > 0 ? addIssueOrder(orders, sale) : removeIssueOrder(orders, sale);
        }));
  }
  if (const auto part = before.saleInvoiceNumbers_.built()) {
    saleInvoiceNumbers_.seed(deriveChanged(
        part, b.sales(), a.sales(),
        [](const Sale& x, const Sale& y) { return x.invoice == y.invoice && x.invoiceNumber == y.invoiceNumber; },
        changeInvoiceNumber));
  }
  if (const auto part = before.medicineActivity_.built()) {
    medicineActivity_.seed(MedicineActivity::derive(*part, b, a));
  }
  // There is no step-by-step change for these lists: they are passed on whole when the write left
  // them valid, else dropped and built again on first use.
  if (const auto part = before.customerReturnLines_.built()) {
    if (ReturnableLines::carriesOver(b, a, PartyKind::customer)) customerReturnLines_.seed(part);
  }
  if (const auto part = before.supplierReturnLines_.built()) {
    if (ReturnableLines::carriesOver(b, a, PartyKind::supplier)) supplierReturnLines_.seed(part);
  }
}

// Hands over the very same parts without comparing any record, so both snapshots must hold the
// same records and differ only in their day. A part that comes to read the reference date must
// leave this list. Parts the other index has not built are passed as null.
void SnapshotIndex::shareDaylessParts(const SnapshotIndex& other) {
  // The purchase ledger counts lines up to the day, and the balances, the
  // catalogue and the reconciliation are judged on it: those are built anew.
  const auto share = [](const auto& from, const auto& to) { to.seed(from.built()); };
  share(other.stock_, stock_);
  share(other.saleIds_, saleIds_);
  share(other.purchaseIds_, purchaseIds_);
  share(other.batchIds_, batchIds_);
  share(other.medicineIds_, medicineIds_);
  share(other.saleLineIds_, saleLineIds_);
  share(other.purchaseLineIds_, purchaseLineIds_);
  share(other.movementIds_, movementIds_);
  share(other.supplierIds_, supplierIds_);
  share(other.partyIds_, partyIds_);
  share(other.paymentIds_, paymentIds_);
  share(other.returnIds_, returnIds_);
  share(other.reversalIds_, reversalIds_);
  share(other.saleInvoiceKeys_, saleInvoiceKeys_);
  share(other.purchaseInvoiceKeys_, purchaseInvoiceKeys_);
  share(other.batchNumberKeys_, batchNumberKeys_);
  share(other.medicineNames_, medicineNames_);
  share(other.batchFacts_, batchFacts_);
  share(other.customerSales_, customerSales_);
  share(other.saleReturns_, saleReturns_);
  share(other.medicineActivity_, medicineActivity_);
  share(other.saleIssueOrders_, saleIssueOrders_);
  share(other.saleInvoiceNumbers_, saleInvoiceNumbers_);
  share(other.customerReturnLines_, customerReturnLines_);
  share(other.supplierReturnLines_, supplierReturnLines_);
}

// Copies the two vectors, which run parallel to the batch list, and works out again only the
// positions the write could have changed. Null means the old positions or medicines cannot be
// relied on and the facts must be built whole.
std::shared_ptr<const SnapshotIndex::BatchFacts> SnapshotIndex::deriveBatchFacts(const BatchFacts& part,
                                                                                 const SnapshotIndex& before) const {
  const DashboardSnapshot& a = snapshot_;
  const DashboardSnapshot& b = before.snapshot_;
  const auto& oldBatches = b.batches();
  const auto& newBatches = a.batches();
  const auto& oldMedicines = b.medicines();
  const auto& newMedicines = a.medicines();
  // A medicine that changes its id may become some batch's medicine; a
  // repeated batch id shares one history among positions. A medicine that
  // arrives can be the medicine only of a batch the write changed, unless
  // some batch had none (a plain scan of positions, on registering only).
  const bool someBatchWithoutMedicine =
      newMedicines.size() > oldMedicines.size() &&
      std::find(part.medicine.begin(), part.medicine.end(), qsizetype(-1)) != part.medicine.end();
  // A shorter list may have shifted the records behind the gap, so positions from the old facts
  // might mean other records.
  if (newBatches.size() < oldBatches.size() || newMedicines.size() < oldMedicines.size() || someBatchWithoutMedicine)
    return nullptr;
  bool rebuild = false;
  newMedicines.forEachUnsharedPosition(oldMedicines, [&](qsizetype i) {
    if (oldMedicines.at(i).id != newMedicines.at(i).id) rebuild = true;
  });
  // A history is reached below through its batch id, which leads to the first position only. With
  // a repeated id the other positions would keep their old sums.
  if (rebuild || batchIds().duplicates) return nullptr;

  // Both belong to the new snapshot, so refresh reads final values and never adds differences
  // itself.
  const StockSums& sums = stock();
  const Ids& medicines = medicineIds();
  auto next = std::make_shared<BatchFacts>(part);
  // The places added here hold no facts yet; the loop over new batches fills every one of them.
  next->history.resize(static_cast<std::size_t>(newBatches.size()));
  next->medicine.resize(static_cast<std::size_t>(newBatches.size()));
  const auto refresh = [&](qsizetype i) {
    const MedicineBatch& batch = newBatches.at(i);
    // A batch with no history gets 0.
    next->history[static_cast<std::size_t>(i)] = sums.value(batch.id, 0);
    // Holds the position of the first medicine with the id, or -1 when the batch has none or it is
    // not found. The check for batches without a medicine searches for this same -1.
    next->medicine[static_cast<std::size_t>(i)] = medicines.first(batch.medicineId.value_or(QString())).value_or(-1);
  };
  newBatches.forEachUnsharedPosition(oldBatches, [&](qsizetype i) {
    const MedicineBatch& old = oldBatches.at(i);
    const MedicineBatch& now = newBatches.at(i);
    // Other changes to a batch leave both facts as they are, since history comes from the opening
    // balances and movements.
    if (old.id != now.id || old.medicineId != now.medicineId) refresh(i);
  });
  for (qsizetype i = oldBatches.size(); i < newBatches.size(); ++i) refresh(i);

  // Batches whose history the write changed.
  const auto touch = [&](const QString& batchId) {
    // An id with no batch is passed over. Refreshing one batch several times is harmless, because
    // the value is read from the sums each time.
    if (const auto at = batchIds().first(batchId)) refresh(*at);
  };
  const auto touchAll = [&](const auto& oldList, const auto& newList) {
    newList.forEachUnsharedPosition(oldList, [&](qsizetype i) {
      // Both sides are touched, because a changed record may have moved from one batch to another.
      touch(oldList.at(i).batchId);
      touch(newList.at(i).batchId);
    });
    for (qsizetype i = newList.size(); i < oldList.size(); ++i) touch(oldList.at(i).batchId);
    for (qsizetype i = oldList.size(); i < newList.size(); ++i) touch(newList.at(i).batchId);
  };
  touchAll(b.openingBalances(), a.openingBalances());
  touchAll(b.stockMovements(), a.stockMovements());
  return next;
}

// Can only add sales at the end of a customer's list. Anything that would move a sale already
// listed, such as a changed name or link, returns null and has the part built whole.
std::shared_ptr<const SnapshotIndex::CustomerSales> SnapshotIndex::deriveCustomerSales(
    const CustomerSales& part, const SnapshotIndex& before) const {
  const DashboardSnapshot& a = snapshot_;
  const DashboardSnapshot& b = before.snapshot_;
  const auto& oldSales = b.sales();
  const auto& newSales = a.sales();
  const auto& oldLinks = b.ledger().saleCustomers().entries();
  const auto& newLinks = a.ledger().saleCustomers().entries();
  if (newSales.size() < oldSales.size() || newLinks.size() < oldLinks.size()) return nullptr;
  bool rebuild = false;
  newSales.forEachUnsharedPosition(oldSales, [&](qsizetype i) {
    // Without a link the customer's id comes from the name, so a changed name may put the sale
    // under another customer.
    if (oldSales.at(i).id != newSales.at(i).id || oldSales.at(i).customer != newSales.at(i).customer) rebuild = true;
  });
  newLinks.forEachUnsharedPosition(oldLinks, [&](qsizetype i) {
    if (oldLinks.at(i) != newLinks.at(i)) rebuild = true;
  });
  // A new link for a sale that was already there moves that sale.
  for (qsizetype i = oldLinks.size(); i < newLinks.size() && !rebuild; ++i) {
    // Only sales of the earlier snapshot matter here. A link that arrives together with its sale
    // needs no rebuild, since the loop below looks it up when it places the sale.
    if (before.saleIds().contains(newLinks.at(i).first)) rebuild = true;
  }
  if (rebuild) return nullptr;
  auto next = std::make_shared<CustomerSales>(part);
  // New positions are greater than all the old ones, so each customer's list stays in the order of
  // the sales.
  for (qsizetype i = oldSales.size(); i < newSales.size(); ++i) {
    next->slot(customerIdOf(newSales.at(i), a.ledger().saleCustomers())).append(i);
  }
  return next;
}

std::shared_ptr<const SnapshotIndex::PurchaseLedger> SnapshotIndex::derivePurchaseLedger(
    const PurchaseLedger& part, const SnapshotIndex& before) const {
  const DashboardSnapshot& a = snapshot_;
  const DashboardSnapshot& b = before.snapshot_;
  // Every record keeps the supplier it had only while no batch changed its
  // id or supplier and no batch arrived for a record that named it early.
  const auto& oldBatches = b.batches();
  const auto& newBatches = a.batches();
  if (newBatches.size() < oldBatches.size()) return nullptr;
  bool rebuild = false;
  newBatches.forEachUnsharedPosition(oldBatches, [&](qsizetype i) {
    // Lines and supplier returns take their supplier from the batch. If it changed, amounts added
    // under the old supplier would be subtracted under the new one, and both would be wrong.
    if (oldBatches.at(i).id != newBatches.at(i).id || oldBatches.at(i).supplierId != newBatches.at(i).supplierId)
      rebuild = true;
  });
  for (qsizetype i = oldBatches.size(); i < newBatches.size() && !rebuild; ++i) {
    // For instance, a line for batch B was left out while B was unknown. When B arrives the
    // unchanged line must start to count, but comparing the line lists would not show it.
    if (part.missingBatches.contains(newBatches.at(i).id)) rebuild = true;
  }
  if (rebuild) return nullptr;
  auto next = std::make_shared<PurchaseLedger>(part);
  // Records leaving the list are taken out with the supplier they had, which
  // the new snapshot still gives them.
  deriveAdditive(b.purchaseLines(), a.purchaseLines(),
                 [&](const PurchaseLine& line, int sign) { addPurchaseLine(*next, a, line, sign); });
  // Payments need no snapshot, as nothing in them is looked up through a batch.
  deriveAdditive(b.ledger().payments(), a.ledger().payments(),
                 [&](const LedgerPayment& payment, int sign) { addPayment(*next, payment, sign); });
  deriveAdditive(b.ledger().returns(), a.ledger().returns(),
                 [&](const LedgerReturn& ret, int sign) { addSupplierReturn(*next, a, ret, sign); });
  return next;
}

const SnapshotIndex::StockSums& SnapshotIndex::stock() const {
  return counted(stock_, [this] {
    // Summed in a plain table first, so the map is built with each batch's final sum instead of
    // being changed once for every movement.
    QHash<QString, Int128> sums;
    sums.reserve(snapshot_.batches().size());
    for (const OpeningBalance& balance : snapshot_.openingBalances()) addStock(sums, balance, 1);
    for (const StockMovement& movement : snapshot_.stockMovements()) addStock(sums, movement, 1);
    return builtFrom<StockSums>(sums);
  });
}

// Offers id tables made elsewhere, to spare building them. Each must have been made from exactly
// the list it is paired with here, since its positions are read back from that list.
void SnapshotIndex::offerIds(const BuiltIds& tables) const {
  const auto offer = [](const Lazy<Ids>& part, const IdTable* table, const auto& records) {
    // A list without a ready table is left to be built by its accessor on first use.
    if (table == nullptr) return;
    part.offer([&] {
      Ids ids;
      ids.positions = IdPositions::adopted(*table, records.size(),
                                           [records](qsizetype at) -> const QString& { return records.at(at).id; });
      return ids;
    });
  };
  offer(saleIds_, tables.sales, snapshot_.sales());
  offer(purchaseIds_, tables.purchases, snapshot_.purchases());
  offer(batchIds_, tables.batches, snapshot_.batches());
  offer(medicineIds_, tables.medicines, snapshot_.medicines());
  offer(movementIds_, tables.movements, snapshot_.stockMovements());
}

const SnapshotIndex::Ids& SnapshotIndex::saleIds() const {
  return counted(saleIds_, [this] { return buildIds(snapshot_.sales()); });
}
const SnapshotIndex::Ids& SnapshotIndex::purchaseIds() const {
  return counted(purchaseIds_, [this] { return buildIds(snapshot_.purchases()); });
}
const SnapshotIndex::Ids& SnapshotIndex::batchIds() const {
  return counted(batchIds_, [this] { return buildIds(snapshot_.batches()); });
}
const SnapshotIndex::Ids& SnapshotIndex::medicineIds() const {
  return counted(medicineIds_, [this] { return buildIds(snapshot_.medicines()); });
}
const SnapshotIndex::Ids& SnapshotIndex::saleLineIds() const {
  return counted(saleLineIds_, [this] { return buildIds(snapshot_.saleLines()); });
}
const SnapshotIndex::Ids& SnapshotIndex::purchaseLineIds() const {
  return counted(purchaseLineIds_, [this] { return buildIds(snapshot_.purchaseLines()); });
}
const SnapshotIndex::Ids& SnapshotIndex::movementIds() const {
  return counted(movementIds_, [this] { return buildIds(snapshot_.stockMovements()); });
}

const SnapshotIndex::Ids& SnapshotIndex::supplierIds() const {
  return counted(supplierIds_, [this] { return buildIds(snapshot_.suppliers()); });
}
const SnapshotIndex::Ids& SnapshotIndex::partyIds() const {
  return counted(partyIds_, [this] { return buildIds(snapshot_.ledger().parties()); });
}
const SnapshotIndex::Ids& SnapshotIndex::paymentIds() const {
  return counted(paymentIds_, [this] { return buildIds(snapshot_.ledger().payments()); });
}
const SnapshotIndex::Ids& SnapshotIndex::returnIds() const {
  return counted(returnIds_, [this] { return buildIds(snapshot_.ledger().returns()); });
}
const SnapshotIndex::Ids& SnapshotIndex::reversalIds() const {
  return counted(reversalIds_, [this] { return buildIds(snapshot_.ledger().reversals()); });
}

// Adds the snapshot's whole record count to the tally of write work, not the length of a single
// list.
void SnapshotIndex::countWholeVisit() const {
  writeWork().indexVisited += static_cast<std::uint64_t>(snapshot_.recordCount());
}

const SnapshotIndex::Keys& SnapshotIndex::saleInvoiceKeys() const {
  return counted(saleInvoiceKeys_, [this] { return buildKeys<Keys>(snapshot_.sales(), saleInvoiceKey); });
}
const SnapshotIndex::Keys& SnapshotIndex::purchaseInvoiceKeys() const {
  return counted(purchaseInvoiceKeys_, [this] { return buildKeys<Keys>(snapshot_.purchases(), purchaseInvoiceKey); });
}
const SnapshotIndex::BatchNumberKeys& SnapshotIndex::batchNumberKeys() const {
  return counted(batchNumberKeys_, [this] { return buildKeys<BatchNumberKeys>(snapshot_.batches(), batchNumberKey); });
}

const SnapshotIndex::IssueOrders& SnapshotIndex::saleIssueOrders() const {
  return counted(saleIssueOrders_, [this] {
    IssueOrders orders;
    // Runs in list order, so the last sale with a given invoice text decides its entry.
    for (const Sale& sale : snapshot_.sales()) addIssueOrder(orders, sale);
    return orders;
  });
}

const SnapshotIndex::InvoiceNumbers& SnapshotIndex::saleInvoiceNumbers() const {
  return counted(saleInvoiceNumbers_, [this] {
    InvoiceNumbers numbers;
    // Uses the same function as deriveFrom, with sign 1, so both follow one rule about which
    // numbers are kept.
    for (const Sale& sale : snapshot_.sales()) changeInvoiceNumber(numbers, sale, 1);
    return numbers;
  });
}

const SnapshotIndex::MedicineNames& SnapshotIndex::medicineNames() const {
  return counted(medicineNames_, [this] {
    MedicineNames names;
    for (const Medicine& medicine : snapshot_.medicines()) addMedicineName(names, medicine);
    return names;
  });
}

// Runs `check` on the first call and keeps its outcome. Later calls repeat that outcome without
// running the function they are given, so every caller should pass the same check.
void SnapshotIndex::reconcileOnce(void (*check)(const DashboardSnapshot&)) const {
  // It walks the batches (the catalogue), not the history, once per snapshot.
  const std::exception_ptr& outcome = reconciliation_.get([&]() -> std::exception_ptr {
    try {
      check(snapshot_);
    } catch (const BusinessValidationException&) {
      // The failure is kept as a value so that it can be thrown again on each call. Exceptions of
      // other types are not caught here and do not become the kept outcome.
      return std::current_exception();
    }
    return nullptr;
  });
  // Thrown outside the builder, so a failed reconciliation still counts as done and is not worked
  // out again.
  if (outcome) std::rethrow_exception(outcome);
}

}  // namespace carvelo

namespace carvelo {

const SnapshotIndex::BatchFacts& SnapshotIndex::batchFacts() const {
  return counted(batchFacts_, [this] {
    // One part is asked for while another is being built. That works because stock and the
    // medicine ids read only the records; a part that asked for batchFacts in return would go
    // round in a circle.
    const StockSums& sums = stock();
    const Ids& medicines = medicineIds();
    BatchFacts facts;
    facts.history.reserve(static_cast<std::size_t>(snapshot_.batches().size()));
    facts.medicine.reserve(static_cast<std::size_t>(snapshot_.batches().size()));
    for (const MedicineBatch& batch : snapshot_.batches()) {
      // These two values must be worked out as refresh does in deriveBatchFacts, and one pair is
      // added for every batch, so that index i in both vectors means batch i.
      facts.history.push_back(sums.value(batch.id, 0));
      facts.medicine.push_back(medicines.first(batch.medicineId.value_or(QString())).value_or(-1));
    }
    return facts;
  });
}

const SnapshotIndex::CustomerSales& SnapshotIndex::customerSales() const {
  return counted(customerSales_, [this] {
    // Grouped in plain tables first: a sale's link is one lookup, a name's
    // legacy id is worked out once, and each customer's list goes into the
    // map in one piece.
    QHash<QString, QString> links;
    links.reserve(snapshot_.ledger().saleCustomers().size());
    for (const auto& [saleId, customerId] : snapshot_.ledger().saleCustomers()) links.insert(saleId, customerId);
    QHash<QString, QString> legacyIds;
    QHash<QString, QList<qsizetype>> grouped;
    const auto& all = snapshot_.sales();
    // Goes through the sales in order, so the positions within each customer's group rise.
    for (qsizetype i = 0; i < all.size(); ++i) {
      const Sale& sale = all.at(i);
      auto id = links.constFind(sale.id);
      if (id == links.cend()) {
        id = legacyIds.constFind(sale.customer);
        // insert gives back an iterator to the new entry, so `id` is valid again after the table
        // has grown. Ten unlinked sales under one name work out the legacy id once.
        if (id == legacyIds.cend()) id = legacyIds.insert(sale.customer, legacyCustomerId(sale.customer));
      }
      // `id` may point into either table; neither changes before it is read here.
      grouped[*id].append(i);
    }
    CustomerSales sales;
    // The hash gives customers in no fixed order, which does not matter because each one's list is
    // complete and in sale order.
    for (auto it = grouped.cbegin(); it != grouped.cend(); ++it) {
      PersistentList<qsizetype>& positions = sales.slot(it.key());
      for (const qsizetype at : *it) positions.append(at);
    }
    return sales;
  });
}

const SnapshotIndex::SaleReturns& SnapshotIndex::saleReturns() const {
  return counted(saleReturns_, [this] {
    SaleReturns returns;
    // A supplier's return is passed over inside addReturn, so the whole list can be given to it.
    for (const LedgerReturn& ret : snapshot_.ledger().returns()) addReturn(returns, ret, 1);
    return returns;
  });
}

const SnapshotIndex::PurchaseLedger& SnapshotIndex::purchaseLedger() const {
  return counted(purchaseLedger_, [this] {
    PurchaseLedger ledger;
    // Each of the three passes adds to its own field, total, paid or credited, so their order does
    // not change the result. A payment or return can make an entry for a purchase that has no
    // counted line.
    for (const PurchaseLine& line : snapshot_.purchaseLines()) addPurchaseLine(ledger, snapshot_, line, 1);
    for (const LedgerPayment& payment : snapshot_.ledger().payments()) addPayment(ledger, payment, 1);
    for (const LedgerReturn& ret : snapshot_.ledger().returns()) addSupplierReturn(ledger, snapshot_, ret, 1);
    return ledger;
  });
}

}  // namespace carvelo
