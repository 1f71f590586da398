/*
 * Checks that the records of a snapshot agree with each other: ids are unique, references resolve,
 * and stock, receipts and invoice totals add up. Two paths fill the same RelationIndex: checkAll
 * reads the whole snapshot, while ChangeApplier updates an index built for the earlier snapshot by
 * the positions a diff names. validateChangedRelations takes the one cached index out under a
 * mutex, uses it if its lists equal `before`, and puts it back once every step has passed. When
 * the incremental path refuses or cannot decide, its half-updated index is dropped and the full
 * check gives the verdict, so both paths report the same first fault.
 */
#include "core/codec/snapshot_relations.h"

#include "core/codec/demo_data_exceptions.h"
#include "core/codec/snapshot_diff.h"
#include "core/records/calendar.h"
#include "core/records/purchase_key.h"
#include "core/records/snapshot_index.h"
#include "core/support/id_table.h"
#include "core/support/medicine_text.h"
#include "core/support/wide_int.h"
#include "core/support/write_work.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace carvelo {
namespace {

// Ceilings for the whole inventory, not for one batch. A sum equal to its ceiling still passes,
// and the sums are kept in Int128 so that they can go beyond the ceiling without wrapping.
constexpr Int128 kMaxAggregateValue = 9000000000000000LL;
constexpr Int128 kMaxAggregateUnits = 1000000;

// The same marker IdTable uses for an absent id, so the result of a lookup can be compared with
// it, and also the mark of a line that has no movement yet.
constexpr std::uint32_t kNone = IdTable::kNone;
// Sale and purchase lines share one id table; purchase lines carry this bit.
constexpr std::uint32_t kPurchaseLine = 0x80000000u;

// The message is built by the caller even when the condition holds, so messages here are plain
// literals; one that needs an id goes through refuse().
void require(bool condition, const QString& message) {
  if (!condition) throw InvalidDemoDataException(message);
}

// For a message naming a record: the text is built only on refusal, since
// these checks run once per sale or batch.
[[noreturn]] void refuse(const char* pattern, const QString& id) {
  throw InvalidDemoDataException(QString::fromLatin1(pattern).arg(id));
}

// An incremental check that cannot decide alone; the full check then does.
struct NeedsFullCheck {};
// Unlike require(), a failure here is no verdict on the data: validateChangedRelations catches it
// and runs the full check on the later snapshot.
void expect(bool condition) {
  if (!condition) throw NeedsFullCheck{};
}

// The cast comes before the multiplication, so the product is formed in Int128 and cannot overflow
// the line's own type. Three units at 250 with a discount of 50 give 700.
Int128 lineNet(const TransactionLine& line) {
  return static_cast<Int128>(line.quantity) * line.unitPriceMinor - line.discountMinor;
}

// The id tables are filled with record positions, and this turns a position back into its id for
// comparison. The callable holds a reference, so the list must outlive it, and it must be the list
// whose positions the table carries.
template <typename Record>
auto idsOf(const PersistentList<Record>& records) {
  return [&records](std::uint32_t pos) -> const QString& { return records.at(pos).id; };
}

auto lineIdsOf(const DashboardSnapshot& s) {
  return [&s](std::uint32_t pos) -> const QString& {
    return (pos & kPurchaseLine) ? s.purchaseLines().at(pos & ~kPurchaseLine).id : s.saleLines().at(pos).id;
  };
}

// Finds the line of each movement in turn. Movements are stored in the
// order of their lines, so the line after the last one found of the same
// kind is tried before the id table; with every line id unique, a line
// whose id matches there is the one the table holds.
class MovementLines {
 public:
  // Pass `uniqueIds` as false as soon as one line id repeats: a match at the next expected line
  // would then no longer prove that the table holds that same line.
  MovementLines(const DashboardSnapshot& s, const IdTable& lines, bool uniqueIds)
      : s_(s), lines_(lines), uniqueIds_(uniqueIds) {}

  // Returns kNone for an unknown id. A line of the other kind can also come back, through the
  // table; checkMovementMatches refuses it afterwards.
  std::uint32_t find(const QString& lineId, MovementKind kind) {
    std::uint32_t line = kNone;
    if (uniqueIds_ && kind == MovementKind::sale && nextSale_ < s_.saleLines().size() &&
        s_.saleLines().at(nextSale_).id == lineId) {
      line = static_cast<std::uint32_t>(nextSale_);
    } else if (uniqueIds_ && kind == MovementKind::purchase && nextPurchase_ < s_.purchaseLines().size() &&
               s_.purchaseLines().at(nextPurchase_).id == lineId) {
      line = static_cast<std::uint32_t>(nextPurchase_) | kPurchaseLine;
    } else {
      line = lines_.find(lineId, lineIdsOf(s_));
    }
    // A miss leaves both cursors where they are. A hit moves the cursor of the line's own kind
    // just past it, so after 0x80000004 the next purchase line tried is 5.
    if (line == kNone) return line;
    (line & kPurchaseLine ? nextPurchase_ : nextSale_) = (line & ~kPurchaseLine) + 1;
    return line;
  }

 private:
  const DashboardSnapshot& s_;
  const IdTable& lines_;
  bool uniqueIds_;
  qsizetype nextSale_ = 0;
  qsizetype nextPurchase_ = 0;
};

// What the checks look up, for one snapshot; vectors run by record position.
struct RelationIndex {
  QHash<QString, int> supplierList;         // ids of the supplier list
  // A separate table from supplierList because medicines and batches may name just the listed
  // suppliers, while payments may also name a registered supplier party.
  QHash<QString, int> supplierParties;      // those and the registered supplier parties
  QHash<QString, int> registeredCustomers;  // registered customer party ids
  QHash<QString, int> derivedCustomers;     // customer id of a sale -> number of sales
  // Lets the incremental path see whether a customer that no sale names any longer is still named
  // by payments.
  QHash<QString, int> customerPaymentsOfParty;
  // Each maps an id to a record position. `lines` holds both kinds of line, so a sale line and a
  // purchase line may not share an id.
  IdTable medicines, batches, sales, purchases, lines, movements;
  std::vector<Int128> stock;  // opening balances and confirmed movements
  // Summed per sale: receipts of any kind go into `received`, while the other two take confirmed
  // lines alone.
  std::vector<Int128> received, saleNet, saleDiscount;
  std::vector<int> customerPaymentsOfSale;
  std::vector<Int128> purchaseNet;
  // The position of the movement linked to each line, or kNone. The slot is what limits a line to
  // one movement.
  std::vector<std::uint32_t> saleLineMovement, purchaseLineMovement;
  // Confirmed purchase lines by (purchase, batch supplier), every date.
  QHash<PurchaseKey, Int128> purchaseTotals;
  // Counts payments rather than amounts: it answers whether anything in history still relies on a
  // purchase total.
  QHash<PurchaseKey, int> supplierPayments;
  // Running sums over all returns of a line, so that several small returns are held to the line's
  // limits together.
  QHash<QString, std::pair<Int128, Int128>> returnedByLine;  // quantity, amount
  // Keyed by the position of the expense in its list, since a reversal names its expense by index.
  QHash<std::int64_t, int> reversedExpenses;
  QHash<std::pair<QString, QString>, int> batchNumbers;  // (medicine id, number key)

  // Tests presence, not the count, so an entry whose count falls to zero must be removed from
  // derivedCustomers rather than left there.
  bool isCustomer(const QString& id) const { return registeredCustomers.contains(id) || derivedCustomers.contains(id); }
  // Hands out the slot itself, so the caller can test it and then fill it. The position must come
  // from a successful lookup, since the range is not checked here.
  std::uint32_t& lineMovement(std::uint32_t linePos) {
    return (linePos & kPurchaseLine) ? purchaseLineMovement[linePos & ~kPurchaseLine] : saleLineMovement[linePos];
  }
};

// The customer id of a sale: its link, else the legacy id of its walk-in
// name (computed once per name). No date filter: a sale dated after the
// reference day still names its customer.
class CustomerIds {
 public:
  // Keeps a reference to the ledger's link map, so the ledger must outlive this object. Lookups
  // also write to the name cache, so one instance must not be shared between threads.
  explicit CustomerIds(const BusinessLedger& ledger) : links_(ledger.saleCustomers()) {}

  QString of(const Sale& sale) {
    // With no links at all, the map query is skipped for every sale.
    if (!links_.isEmpty()) {
      if (auto linked = links_.value(sale.id)) return *std::move(linked);
    }
    return legacyOf(sale.customer);
  }

  // The reference points into the cache, and a later call may grow the cache and move its entries,
  // so use or copy the result before asking for another name.
  const QString& legacyOf(const QString& name) {
    auto found = legacy_.constFind(name);
    if (found == legacy_.cend()) found = legacy_.insert(name, legacyCustomerId(name));
    return *found;
  }

 private:
  const StringMap& links_;
  QHash<QString, QString> legacy_;
};

// Reads medicineId without testing it, so call this once checkBatchCatalog has accepted the batch.
// The number goes through medicineSearchKey, so two spellings with the same key clash within one
// medicine, while different medicines may share a number.
std::pair<QString, QString> numberKey(const MedicineBatch& batch) {
  return {*batch.medicineId, medicineSearchKey(batch.batchNumber)};
}

// An unknown batch and a batch without a supplier both give nullopt. The second is a real key in
// purchaseTotals: purchases without a supplier are totalled under it.
std::optional<QString> supplierOfBatch(const DashboardSnapshot& s, const RelationIndex& ix, const QString& batchId) {
  const std::uint32_t pos = ix.batches.find(batchId, idsOf(s.batches()));
  return pos == kNone ? std::nullopt : s.batches().at(pos).supplierId;
}

// ---- checks shared by the full and the incremental path ----

void checkParty(const Party& party) {
  // Lengths are counted on the text as stored, in UTF-16 units, while the name must also have
  // something left after trimming. Phone and address may be empty.
  require(!party.name.trimmed().isEmpty() && party.name.size() <= 200 && party.phone.size() <= 100 &&
              party.address.size() <= 1000,
          QStringLiteral("Invalid party metadata."));
}

// Relies on the party tables, derivedCustomers and purchaseTotals being complete, so it runs after
// parties, sales and purchase lines have been read. A payment without a party is accepted for a
// supplier, never for a customer.
void checkPayment(const DashboardSnapshot& s, const RelationIndex& ix, const LedgerPayment& payment,
                  CustomerIds& customerIds) {
  const bool partyOk = payment.partyId
                           ? (payment.kind == PartyKind::customer ? ix.isCustomer(*payment.partyId)
                                                                  : ix.supplierParties.contains(*payment.partyId))
                           : payment.kind == PartyKind::supplier;
  require(partyOk, QStringLiteral("Invalid payment party or date."));
  bool invoiceOk = false;
  if (payment.kind == PartyKind::customer) {
    const std::uint32_t sale = ix.sales.find(payment.invoiceId, idsOf(s.sales()));
    // The sale must resolve to the very customer the payment names, through its link or else its
    // name; a customer known from other sales is not enough.
    invoiceOk = sale != kNone && customerIds.of(s.sales().at(sale)) == payment.partyId;
  } else {
    // The purchase must hold confirmed goods from the paid supplier. If all its lines come from
    // supplier A, the total for supplier B defaults to 0 and a payment to B is refused. A missing
    // party matches the lines whose batch has no supplier.
    invoiceOk = ix.purchases.find(payment.invoiceId, idsOf(s.purchases())) != kNone &&
                ix.purchaseTotals.value(PurchaseKey{payment.invoiceId, payment.partyId}, 0) > 0;
  }
  require(invoiceOk, QStringLiteral("Invalid payment invoice."));
}

// Call this after checkPayment has accepted the payment: the sale position is used as an index
// without a test for kNone, and a customer's partyId is dereferenced.
void recordPayment(const DashboardSnapshot& s, RelationIndex& ix, const LedgerPayment& payment) {
  if (payment.kind == PartyKind::customer) {
    ++ix.customerPaymentsOfSale[ix.sales.find(payment.invoiceId, idsOf(s.sales()))];
    ++ix.customerPaymentsOfParty[*payment.partyId];
  } else {
    ++ix.supplierPayments[PurchaseKey{payment.invoiceId, payment.partyId}];
  }
}

// The customer need not be a registered party, because the linked sale is itself counted under
// that id in derivedCustomers.
void checkLink(const DashboardSnapshot& s, const RelationIndex& ix, const QString& saleId, const QString& customerId) {
  require(ix.sales.find(saleId, idsOf(s.sales())) != kNone && ix.isCustomer(customerId),
          QStringLiteral("Invalid sale customer link."));
}

// Checks and records in one go, so a second reversal of the same expense fails on the entry left
// by the first. A reversal takes back the full amount: an expense of 1200 is reversed by 1200, not
// by 500. The range test has to come first, as the index is used to read the expense.
void checkReversal(const DashboardSnapshot& s, RelationIndex& ix, const ExpenseReversal& reversal) {
  const bool ok = reversal.expenseIndex >= 0 && reversal.expenseIndex < s.expenses().size() &&
                  !ix.reversedExpenses.contains(reversal.expenseIndex) &&
                  reversal.amountMinor == s.expenses().at(reversal.expenseIndex).amountMinor &&
                  !reversal.reason.trimmed().isEmpty();
  require(ok, QStringLiteral("Invalid expense reversal."));
  ++ix.reversedExpenses[reversal.expenseIndex];
}

// The first confirmed line of the return's kind with its line id; the
// table answers when line ids are unique.
const TransactionLine* confirmedLine(const DashboardSnapshot& s, const RelationIndex& ix, const LedgerReturn& entry) {
  const std::uint32_t pos = ix.lines.find(entry.lineId, lineIdsOf(s));
  // A customer's return must point at a sale line and a supplier's return at a purchase line. A
  // mismatch yields null, just as an unknown id does.
  if (pos == kNone || ((pos & kPurchaseLine) != 0) != (entry.kind == PartyKind::supplier)) return nullptr;
  // The two lists hold different types, so both branches are cast to the shared base to give the
  // conditional one type.
  const TransactionLine& line = (pos & kPurchaseLine)
                                    ? static_cast<const TransactionLine&>(s.purchaseLines().at(pos & ~kPurchaseLine))
                                    : static_cast<const TransactionLine&>(s.saleLines().at(pos));
  return line.status == ConfirmationStatus::confirmed ? &line : nullptr;
}

// Accepts a null line and refuses it, so callers can pass on the result of a failed lookup. The
// sums in `ix` change before the limits are tested, so a refusal leaves them changed and the index
// must then be given up.
void checkReturn(RelationIndex& ix, const LedgerReturn& entry, const TransactionLine* line) {
  require(line != nullptr && line->invoiceId == entry.invoiceId && line->batchId == entry.batchId &&
              line->medicineId == entry.medicineId && !entry.reason.trimmed().isEmpty(),
          QStringLiteral("Invalid return reference."));
  auto& [quantity, amount] = ix.returnedByLine[entry.lineId];
  quantity += entry.quantity;
  amount += entry.amountMinor;
  // The limits apply to all returns of the line so far. On a line of 10 units, a return of 6
  // passes and a further 5 makes 11 and is refused. The amount is held to the net value, after the
  // line's discount.
  require(quantity <= line->quantity && amount <= lineNet(*line), QStringLiteral("Return exceeds the original line."));
}

// Names are compared by their search key, so two names that differ in spelling but share a key
// count as duplicates. The whole list is read each time, since one new name can clash with any
// other.
void checkMedicines(const DashboardSnapshot& s, const RelationIndex& ix) {
  QSet<QString> names;
  names.reserve(s.medicines().size());
  for (const Medicine& medicine : s.medicines()) {
    const QString key = medicineSearchKey(medicine.name);
    require(!names.contains(key), QStringLiteral("Duplicate medicine name."));
    names.insert(key);
    require(!medicine.supplierId || ix.supplierList.contains(*medicine.supplierId),
            QStringLiteral("Unknown medicine supplier."));
  }
}

// A batch carries its own copy of the medicine's name and low stock threshold, and both must equal
// the medicine's. Later code relies on this check having proved that medicineId is set and known.
void checkBatchCatalog(const DashboardSnapshot& s, const RelationIndex& ix, const MedicineBatch& batch) {
  const std::uint32_t pos = batch.medicineId ? ix.medicines.find(*batch.medicineId, idsOf(s.medicines())) : kNone;
  const Medicine* medicine = pos == kNone ? nullptr : &s.medicines().at(pos);
  require(medicine != nullptr && medicine->name == batch.medicineName &&
              medicine->lowStockThreshold == batch.lowStockThreshold,
          QStringLiteral("Invalid batch catalog relation."));
  require(!batch.supplierId || ix.supplierList.contains(*batch.supplierId), QStringLiteral("Unknown batch supplier."));
}

void checkBatchDates(const MedicineBatch& batch) {
  // A batch made and expiring on the same inventory day passes.
  require(inventoryDay(batch.manufacturedAt).fieldMicros() <= inventoryDay(batch.expiresAt).fieldMicros(),
          QStringLiteral("Invalid batch date order."));
}

// The batch position of a valid medicine/batch pair.
std::uint32_t batchRelation(const DashboardSnapshot& s, const RelationIndex& ix, const QString& medicineId,
                            const QString& batchId) {
  // Every batch names a known medicine (checked before any line or
  // movement), so a batch of this medicine proves the medicine exists.
  const std::uint32_t batch = ix.batches.find(batchId, idsOf(s.batches()));
  // One message covers an unknown batch, a batch of another medicine and a batch without a
  // medicine, since an empty medicineId equals no id.
  require(batch != kNone && s.batches().at(batch).medicineId == medicineId,
          QStringLiteral("Invalid medicine/batch relation."));
  return batch;
}

// The invoice position of a valid line.
std::uint32_t checkLine(const DashboardSnapshot& s, const RelationIndex& ix, const TransactionLine& line, bool ofSale,
                        std::uint32_t knownInvoice = kNone) {
  // The discount may use up the whole price but not exceed it: 4 units at 100 with a discount of
  // 400 pass and net 0. This keeps each accepted line's net value from going below zero.
  require(line.discountMinor <= static_cast<Int128>(line.quantity) * line.unitPriceMinor,
          QStringLiteral("Invalid line discount."));
  batchRelation(s, ix, line.medicineId, line.batchId);
  // A known position replaces the lookup and is taken on trust, so a caller may pass one just for
  // the same invoice id and the same kind of line.
  const std::uint32_t invoice = knownInvoice != kNone ? knownInvoice
                                : ofSale              ? ix.sales.find(line.invoiceId, idsOf(s.sales()))
                                                      : ix.purchases.find(line.invoiceId, idsOf(s.purchases()));
  require(invoice != kNone, QStringLiteral("Unknown line invoice."));
  return invoice;
}

const TransactionLine& lineAt(const DashboardSnapshot& s, std::uint32_t pos) {
  if (pos & kPurchaseLine) return s.purchaseLines().at(pos & ~kPurchaseLine);
  return s.saleLines().at(pos);
}

// The caller deals with adjustments first, so the movement is a sale or a purchase here. Goods
// sold leave the stock: a sale line of 5 needs a movement of -5, and a purchase line of 5 needs
// one of +5.
void checkMovementMatches(const TransactionLine& line, bool lineOfSale, const StockMovement& movement) {
  const MovementKind lineKind = lineOfSale ? MovementKind::sale : MovementKind::purchase;
  const std::int64_t expectedQuantity = movement.kind == MovementKind::sale ? -line.quantity : line.quantity;
  require(lineKind == movement.kind && line.batchId == movement.batchId && line.medicineId == movement.medicineId &&
              movement.quantity == expectedQuantity && line.unitPriceMinor == movement.unitPriceMinor &&
              line.status == movement.status && line.reference == movement.reference && line.date == movement.date,
          QStringLiteral("Movement does not match its line."));
}

// Needs every batch to have passed checkBatchCatalog, because medicineId is dereferenced and the
// found position is used without a test.
void checkAggregates(const DashboardSnapshot& s, const RelationIndex& ix) {
  Int128 units = 0;
  Int128 sellingValue = 0;
  Int128 purchaseValue = 0;
  for (const MedicineBatch& batch : s.batches()) {
    const Medicine& medicine = s.medicines().at(ix.medicines.find(*batch.medicineId, idsOf(s.medicines())));
    units += batch.quantity;
    sellingValue += static_cast<Int128>(batch.quantity) * medicine.currentSellingPriceMinor;
    // A batch without a purchase rate adds its units and its selling value but nothing to the
    // purchase value.
    purchaseValue += static_cast<Int128>(batch.quantity) * batch.purchaseRateMinor.value_or(0);
  }
  require(units <= kMaxAggregateUnits && sellingValue <= kMaxAggregateValue && purchaseValue <= kMaxAggregateValue,
          QStringLiteral("Inventory exceeds safe aggregate limits."));
}

// Confirmed lines must add up to the invoice. Lines netting 700 and 300 with discounts of 50 and 0
// need a sale total of 1000 and a sale discount of 50.
void checkSaleSums(const DashboardSnapshot& s, const RelationIndex& ix, std::uint32_t pos) {
  const Sale& sale = s.sales().at(pos);
  if (ix.saleNet[pos] != sale.totalMinor) refuse("Sale lines do not reconcile for %1.", sale.id);
  require(ix.saleDiscount[pos] == sale.discountMinor,
          QStringLiteral("Invoice discount allocation does not reconcile."));
}

// Calls `visit(i, hash)` for i in [0, count) in turn, with the hash of
// `idAt(i)` in `table`, hashing a few ids ahead so that their slots are in
// the cache by the time they are visited.
template <typename IdAt, typename Visit>
void eachHashedAhead(const IdTable& table, qsizetype count, const IdAt& idAt, const Visit& visit) {
  constexpr qsizetype kAhead = 8;
  std::array<std::uint32_t, kAhead> hashes{};
  // Fills the ring for the first visits; a list shorter than the ring fills just as many slots as
  // it has ids.
  for (qsizetype i = 0; i < std::min(kAhead, count); ++i)
    hashes[static_cast<std::size_t>(i)] = table.hashAhead(idAt(i));
  for (qsizetype i = 0; i < count; ++i) {
    const std::size_t at = static_cast<std::size_t>(i % kAhead);
    const std::uint32_t hash = hashes[at];
    // The slot's hash has been read by now, so it can be reused. At i = 3, slot 3 gives the hash
    // of id 3 and then takes the hash of id 11. Near the end there is nothing left to hash and the
    // slot stays as it is.
    if (i + kAhead < count) hashes[at] = table.hashAhead(idAt(i + kAhead));
    visit(i, hash);
  }
}

// Fills the table in list order; the id of the first record whose id came
// before, if any. With `keepLast` a repeated id then names its last record.
template <typename Record>
std::optional<QString> fillTable(IdTable& table, const PersistentList<Record>& records, bool keepLast = false) {
  std::optional<QString> duplicate;
  table.reserve(static_cast<std::size_t>(records.size()));
  const auto keyAt = idsOf(records);
  const auto idAt = [&records](qsizetype i) -> const QString& { return records.at(i).id; };
  eachHashedAhead(table, records.size(), idAt, [&](qsizetype i, std::uint32_t hash) {
    // A null result means the id was new. Otherwise the result points at the position stored for
    // it, which can be overwritten in place.
    std::uint32_t* stored = table.insert(records.at(i).id, hash, static_cast<std::uint32_t>(i), keyAt);
    if (stored == nullptr) return;
    // Just the first repeat is remembered, because the refusal names a single id.
    if (!duplicate) duplicate = records.at(i).id;
    if (keepLast) *stored = static_cast<std::uint32_t>(i);
  });
  return duplicate;
}

// The ledger checks, in the order of a full read. Parties derived from
// sales and the purchase totals take every record, whatever its date.
void checkLedger(const DashboardSnapshot& s, RelationIndex& ix, bool uniqueSales, bool duplicateLines) {
  // Parties come first: the checks of payments and links below ask whether an id is a known
  // customer or supplier.
  for (const Party& party : s.ledger().parties()) {
    checkParty(party);
    ++(party.kind == PartyKind::customer ? ix.registeredCustomers : ix.supplierParties)[party.id];
  }

  CustomerIds customerIds(s.ledger());
  ix.derivedCustomers.reserve(1024);
  if (uniqueSales) {
    // One lookup per link instead of one map query per sale.
    std::vector<const QString*> linked(static_cast<std::size_t>(s.sales().size()), nullptr);
    for (const auto& [saleId, customerId] : s.ledger().saleCustomers()) {
      const std::uint32_t sale = ix.sales.find(saleId, idsOf(s.sales()));
      // A link to an unknown sale is passed over here, so that the vector is not indexed with
      // kNone; checkLink refuses it further down.
      if (sale != kNone) linked[sale] = &customerId;
    }
    for (qsizetype i = 0; i < s.sales().size(); ++i) {
      const QString* link = linked[static_cast<std::size_t>(i)];
      ++ix.derivedCustomers[link ? *link : customerIds.legacyOf(s.sales().at(i).customer)];
    }
  } else {
    // With a repeated sale id the table names one of its records, so the vector above would miss
    // the link of the others. Each sale is asked by id instead.
    for (const Sale& sale : s.sales()) ++ix.derivedCustomers[customerIds.of(sale)];
  }

  // Batches resolve to their first record, as in the ledger queries.
  for (const PurchaseLine& line : s.purchaseLines()) {
    if (line.status != ConfirmationStatus::confirmed) continue;
    const std::uint32_t batch = ix.batches.find(line.batchId, idsOf(s.batches()));
    // Nothing is refused here for an unknown batch: checkLine does that in the job for the lines.
    if (batch == kNone) continue;
    // One purchase can mix suppliers. Lines of 300 and 200 from A and 100 from B give a total of
    // 500 for A and 100 for B, and payments are checked against each on its own.
    ix.purchaseTotals[PurchaseKey{line.invoiceId, s.batches().at(batch).supplierId}] += lineNet(line);
  }

  // This loop has to follow the two above: a payment is valid just when its customer has been
  // derived or registered, or its purchase total is above zero.
  for (const LedgerPayment& payment : s.ledger().payments()) {
    checkPayment(s, ix, payment, customerIds);
    recordPayment(s, ix, payment);
  }

  for (const auto& [saleId, customerId] : s.ledger().saleCustomers()) checkLink(s, ix, saleId, customerId);

  for (const ExpenseReversal& reversal : s.ledger().reversals()) checkReversal(s, ix, reversal);

  if (!duplicateLines) {
    // With unique ids the table finds the one candidate line; checkReturn then refuses the return
    // when that line is unconfirmed or of the wrong kind.
    for (const LedgerReturn& entry : s.ledger().returns()) checkReturn(ix, entry, confirmedLine(s, ix, entry));
    return;
  }
  // Repeated line ids: the first confirmed line of each kind answers.
  QHash<QString, const TransactionLine*> confirmedSaleLines;
  for (const SaleLine& line : s.saleLines()) {
    if (line.status == ConfirmationStatus::confirmed && !confirmedSaleLines.contains(line.id)) {
      confirmedSaleLines.insert(line.id, &line);
    }
  }
  QHash<QString, const TransactionLine*> confirmedPurchaseLines;
  for (const PurchaseLine& line : s.purchaseLines()) {
    if (line.status == ConfirmationStatus::confirmed && !confirmedPurchaseLines.contains(line.id)) {
      confirmedPurchaseLines.insert(line.id, &line);
    }
  }
  // An id missing from the map gives a null pointer, which checkReturn refuses.
  for (const LedgerReturn& entry : s.ledger().returns()) {
    checkReturn(ix, entry,
                (entry.kind == PartyKind::customer ? confirmedSaleLines : confirmedPurchaseLines).value(entry.lineId));
  }
}

// A job's refusal (or other failure), kept until the jobs before it in
// the order of checks have been judged.
class Outcome {
 public:
  template <typename Job>
  void run(const Job& job) {
    // An exception that leaves a thread's function ends the program, so each failure is stored
    // here and thrown again on the calling thread.
    try {
      job();
    } catch (...) {
      failure_ = std::current_exception();
    }
  }
  // Does nothing when the job succeeded, so it can be called for each outcome in turn.
  void rethrow() const {
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  std::exception_ptr failure_;
};

// Runs independent jobs, on threads of their own when the snapshot is large
// enough to gain from it; each job catches its own failure.
void runJobs(bool parallel, std::initializer_list<std::function<void()>> jobs) {
  // On the serial path the jobs run in list order on the calling thread. The result must not
  // depend on that order, because the parallel path does not keep it.
  if (!parallel) {
    for (const auto& job : jobs) job();
    return;
  }
  std::vector<std::thread> threads;
  threads.reserve(jobs.size());
  // The first job stays with the calling thread, so four jobs start three threads.
  for (auto it = jobs.begin() + 1; it != jobs.end(); ++it) threads.emplace_back(*it);
  (*jobs.begin())();
  // The jobs refer to the caller's local variables, so all of them must have ended before this
  // returns. The join also makes what they wrote visible to the code that follows.
  for (std::thread& thread : threads) thread.join();
}

// An eighth more plus 64: a list of 1000 gets room for 1189, and an empty list gets room for 64.
std::size_t withRoom(qsizetype size) { return static_cast<std::size_t>(size + size / 8 + 64); }

// Every check over the whole snapshot; fills `ix` on the way. Independent
// parts run side by side, and their refusals are then judged in the order
// of the checks, so a snapshot with several faults always gets the message
// of the first: suppliers, ledger, duplicate ids, medicines, batches,
// lines, movements, opening balances, stock, aggregate limits, receipts,
// sale totals, purchase totals. A part never reads a record through a
// lookup that failed, so it is safe whatever the parts before it found.
void checkAll(const DashboardSnapshot& s, RelationIndex& ix, bool handOverIds = false) {
  // Done before any job starts. Later the catalog job reads supplierList while the ledger job adds
  // to supplierParties, which works side by side because they are two tables.
  for (const DemoSupplier& supplier : s.suppliers()) {
    if (ix.supplierList.contains(supplier.id)) refuse("Duplicate supplier ID %1.", supplier.id);
    ix.supplierList.insert(supplier.id, 1);
    ++ix.supplierParties[supplier.id];
  }
  // Movements and sale lines together decide: 12000 and 9000 make 21000 and use threads, while
  // 19999 in all stay on one.
  const bool parallel = s.stockMovements().size() + s.saleLines().size() >= 20000;

  // Room to grow keeps the first writes after a build from copying. Each
  // job sizes its own tables: their fresh memory is filled side by side.
  std::optional<QString> duplicateMedicine, duplicateBatch, duplicateSale, duplicatePurchase, duplicateLine,
      duplicateMovement;
  // The first round builds the id tables and zeroes the sums. Each job writes its own tables and
  // its own duplicate ids, and the second round starts when all of them are complete.
  runJobs(parallel,
          {
              [&] {
                ix.lines.reserve(withRoom(s.saleLines().size() + s.purchaseLines().size()));
                const auto keyAt = lineIdsOf(s);
                const auto fill = [&](const auto& lines, std::uint32_t tag) {
                  const auto idAt = [&lines](qsizetype i) -> const QString& { return lines.at(i).id; };
                  eachHashedAhead(ix.lines, lines.size(), idAt, [&](qsizetype i, std::uint32_t hash) {
                    // Sale lines go in first and purchase lines after them, into the same table,
                    // so an id used once by each kind is reported as a duplicate too. The tag
                    // keeps the two kinds of position apart.
                    if (ix.lines.insert(idAt(i), hash, static_cast<std::uint32_t>(i) | tag, keyAt) && !duplicateLine) {
                      duplicateLine = idAt(i);
                    }
                  });
                };
                fill(s.saleLines(), 0);
                fill(s.purchaseLines(), kPurchaseLine);
              },
              [&] {
                ix.movements.reserve(withRoom(s.stockMovements().size()));
                duplicateMovement = fillTable(ix.movements, s.stockMovements());
              },
              [&] {
                ix.sales.reserve(withRoom(s.sales().size()));
                ix.purchases.reserve(withRoom(s.purchases().size()));
                ix.batches.reserve(withRoom(s.batches().size()));
                ix.medicines.reserve(withRoom(s.medicines().size()));
                duplicateMedicine = fillTable(ix.medicines, s.medicines());
                duplicateBatch = fillTable(ix.batches, s.batches());
                // With a repeated sale id, payments are judged against its last record. Ledger
                // faults are reported ahead of duplicate ids, so this choice can decide which
                // message comes out.
                duplicateSale = fillTable(ix.sales, s.sales(), /*keepLast=*/true);
                duplicatePurchase = fillTable(ix.purchases, s.purchases());
              },
              [&] {
                // Space is reserved before the values are assigned, so the vector keeps spare
                // capacity for the positions that pushPosition adds later.
                const auto sized = [](auto& values, qsizetype size, auto value) {
                  values.reserve(withRoom(size));
                  values.assign(static_cast<std::size_t>(size), value);
                };
                sized(ix.saleNet, s.sales().size(), Int128(0));
                sized(ix.saleDiscount, s.sales().size(), Int128(0));
                sized(ix.received, s.sales().size(), Int128(0));
                sized(ix.customerPaymentsOfSale, s.sales().size(), 0);
                sized(ix.purchaseNet, s.purchases().size(), Int128(0));
                sized(ix.stock, s.batches().size(), Int128(0));
                sized(ix.saleLineMovement, s.saleLines().size(), kNone);
                sized(ix.purchaseLineMovement, s.purchaseLines().size(), kNone);
              },
          });
  if (handOverIds) {
    // The writes look records up by the same ids: tables without a repeated
    // id serve them too, instead of another pass over the history.
    s.index().offerIds({
        .sales = duplicateSale ? nullptr : &ix.sales,
        .purchases = duplicatePurchase ? nullptr : &ix.purchases,
        .batches = duplicateBatch ? nullptr : &ix.batches,
        .medicines = duplicateMedicine ? nullptr : &ix.medicines,
        .movements = duplicateMovement ? nullptr : &ix.movements,
    });
  }

  // The second round reads the tables of the first round and supplierList, and each job writes
  // fields of `ix` that no other job uses. A check added to one of them must keep to this, or two
  // threads would touch the same data.
  Outcome ledger, catalog, lines, movements, receipts;
  runJobs(parallel,
          {
              [&] { ledger.run([&] { checkLedger(s, ix, !duplicateSale, duplicateLine.has_value()); }); },
              [&] {
                catalog.run([&] {
                  checkMedicines(s, ix);
                  ix.batchNumbers.reserve(s.batches().size());
                  for (const MedicineBatch& batch : s.batches()) {
                    // Comes before numberKey, which dereferences the medicineId this call proves
                    // to be set.
                    checkBatchCatalog(s, ix, batch);
                    int& count = ix.batchNumbers[numberKey(batch)];
                    require(count == 0, QStringLiteral("Duplicate medicine batch number."));
                    count = 1;
                    checkBatchDates(batch);
                  }
                });
              },
              [&] {
                lines.run([&] {
                  // Lines of one invoice are usually adjacent: reuse the last lookup.
                  const QString* lastInvoice = nullptr;
                  std::uint32_t lastPos = kNone;
                  for (const SaleLine& line : s.saleLines()) {
                    const bool same = lastInvoice != nullptr && *lastInvoice == line.invoiceId;
                    const std::uint32_t sale = checkLine(s, ix, line, true, same ? lastPos : kNone);
                    lastInvoice = &line.invoiceId;
                    lastPos = sale;
                    // An unconfirmed line must still have a valid batch, invoice and discount, but
                    // it adds nothing to the sums.
                    if (line.status != ConfirmationStatus::confirmed) continue;
                    ix.saleNet[sale] += lineNet(line);
                    ix.saleDiscount[sale] += line.discountMinor;
                  }
                  // Purchases have positions of their own, so the last sale's position must not
                  // carry over to a purchase line that happens to have the same invoice id.
                  lastInvoice = nullptr;
                  for (const PurchaseLine& line : s.purchaseLines()) {
                    const bool same = lastInvoice != nullptr && *lastInvoice == line.invoiceId;
                    const std::uint32_t purchase = checkLine(s, ix, line, false, same ? lastPos : kNone);
                    lastInvoice = &line.invoiceId;
                    lastPos = purchase;
                    if (line.status == ConfirmationStatus::confirmed) ix.purchaseNet[purchase] += lineNet(line);
                  }
                });
              },
              [&] {
                movements.run([&] {
                  qsizetype linesWithMovement = 0;
                  MovementLines lineOf(s, ix.lines, !duplicateLine);
                  for (qsizetype i = 0; i < s.stockMovements().size(); ++i) {
                    const StockMovement& movement = s.stockMovements().at(i);
                    const std::uint32_t batch = batchRelation(s, ix, movement.medicineId, movement.batchId);
                    // Adjustments change the stock as well, so the quantity is added before they
                    // leave the loop.
                    if (movement.status == ConfirmationStatus::confirmed) ix.stock[batch] += movement.quantity;
                    if (movement.kind == MovementKind::adjustment) {
                      require(!movement.lineId, QStringLiteral("Adjustment cannot link to a transaction line."));
                      continue;
                    }
                    const std::uint32_t line = movement.lineId ? lineOf.find(*movement.lineId, movement.kind) : kNone;
                    require(line != kNone, QStringLiteral("Unknown movement line."));
                    std::uint32_t& linked = ix.lineMovement(line);
                    // A filled slot means that an earlier movement already took this line.
                    require(linked == kNone, QStringLiteral("Movement does not match its line."));
                    checkMovementMatches(lineAt(s, line), (line & kPurchaseLine) == 0, movement);
                    linked = static_cast<std::uint32_t>(i);
                    ++linesWithMovement;
                  }
                  // No line can be linked twice, so equal counts prove that each line has its
                  // movement. With 3 lines and 2 linked movements, one line is left over and the
                  // snapshot is refused.
                  require(linesWithMovement == s.saleLines().size() + s.purchaseLines().size(),
                          QStringLiteral("Transaction line has no stock movement."));
                  for (const OpeningBalance& balance : s.openingBalances()) {
                    const std::uint32_t batch = ix.batches.find(balance.batchId, idsOf(s.batches()));
                    require(batch != kNone, QStringLiteral("Unknown opening balance batch."));
                    // Several balances for one batch add up.
                    ix.stock[batch] += balance.quantity;
                  }
                });
              },
              [&] {
                receipts.run([&] {
                  for (const CashReceipt& receipt : s.receipts()) {
                    const std::uint32_t sale = ix.sales.find(receipt.saleId, idsOf(s.sales()));
                    require(sale != kNone, QStringLiteral("Unknown receipt sale."));
                    ix.received[sale] += receipt.amountMinor;
                  }
                });
              },
          });

  // From here on the outcomes are judged in the fixed order of the checks, whichever thread
  // finished first.
  ledger.rethrow();
  const auto noDuplicate = [](const std::optional<QString>& id, const char* label) {
    if (id) throw InvalidDemoDataException(QStringLiteral("Duplicate %1 ID %2.").arg(QLatin1String(label), *id));
  };
  noDuplicate(duplicateMedicine, "medicine");
  noDuplicate(duplicateBatch, "batch");
  noDuplicate(duplicateSale, "sale");
  noDuplicate(duplicatePurchase, "purchase");
  if (duplicateLine) throw InvalidDemoDataException(QStringLiteral("Duplicate line ID %1.").arg(*duplicateLine));
  noDuplicate(duplicateMovement, "movement");
  catalog.rethrow();
  lines.rethrow();
  movements.rethrow();

  for (qsizetype i = 0; i < s.batches().size(); ++i) {
    const MedicineBatch& batch = s.batches().at(i);
    // Duplicate ids have been refused by now, so the sum at position i belongs to batch i alone.
    // An opening balance of 20, a purchase of 30 and a sale of -5 require a quantity of 45.
    if (ix.stock[i] != batch.quantity) refuse("Stock does not reconcile for %1.", batch.id);
  }
  checkAggregates(s, ix);

  // Kept back until here so that a stock fault is reported ahead of a receipt fault, although the
  // job ended long before.
  receipts.rethrow();
  for (qsizetype i = 0; i < s.sales().size(); ++i) {
    const Sale& sale = s.sales().at(i);
    if (ix.received[i] != sale.paidMinor) refuse("Receipts do not reconcile for %1.", sale.id);
  }

  for (qsizetype i = 0; i < s.sales().size(); ++i) checkSaleSums(s, ix, static_cast<std::uint32_t>(i));

  for (qsizetype i = 0; i < s.purchases().size(); ++i) {
    const Purchase& purchase = s.purchases().at(i);
    if (ix.purchaseNet[i] != purchase.totalMinor) refuse("Purchase lines do not reconcile for %1.", purchase.id);
  }
}

// ---- the incremental path ----

bool isReplaced(qsizetype pos, qsizetype sizeBefore) { return pos < sizeBefore; }

// Adds the slot of an appended record. The records must arrive in list order without gaps, because
// slot and record share one position; anything else goes to the full check.
template <typename T>
void pushPosition(std::vector<T>& values, qsizetype pos, T value) {
  expect(static_cast<qsizetype>(values.size()) == pos);
  values.push_back(value);
}

// Updates `ix` from `was` to `now` and checks what the change touched: one
// step per kind of record, then the sums of the records the steps touched.
// InvalidDemoDataException or NeedsFullCheck when something is wrong or
// beyond what this path decides alone (a replaced record that changes its
// id, its line or its batch supplier, a record of history that loses what
// it relied on); the caller then runs the full check.
class ChangeApplier {
 public:
  // `ix` must describe `was` and is changed in place, so a throw from apply() leaves it fit for
  // nothing but disposal. Each snapshot gets its own CustomerIds, since a sale may have different
  // links before and after.
  ChangeApplier(const DashboardSnapshot& was, const DashboardSnapshot& now, const SnapshotDiff& diff, RelationIndex& ix)
      : was_(was), now_(now), diff_(diff), ix_(ix), wasCustomers_(was.ledger()), nowCustomers_(now.ledger()) {}

  // A step relies on what the steps before it added to the index.
  void apply() {
    // Batches precede lines, and lines precede movements, because each is looked up by the next.
    // Payments wait for the purchase totals that the purchase lines change, and returns wait for
    // the lines they refer to.
    applySuppliers();
    applyParties();
    applyMedicines();
    applyBatches();
    applySales();
    applySaleCustomers();
    applyPurchases();
    applySaleLines();
    applyPurchaseLines();
    applyStockMovements();
    applyOpeningBalances();
    applyReceipts();
    applyExpenses();
    applyReversals();
    applyPayments();
    applyReturns();
    reconcileTouched();
  }

 private:
  void applySuppliers();
  void applyParties();
  void applyMedicines();
  void applyBatches();
  void applySales();
  void applySaleCustomers();
  void applyPurchases();
  void applySaleLines();
  void applyPurchaseLines();
  void applyStockMovements();
  void applyOpeningBalances();
  void applyReceipts();
  void applyExpenses();
  // Ledger records are appended; one replaced in place is left to the full check.
  void applyReversals();
  void applyPayments();
  void applyReturns();
  void reconcileTouched();

  const DashboardSnapshot& was_;
  const DashboardSnapshot& now_;
  const SnapshotDiff& diff_;
  RelationIndex& ix_;
  CustomerIds wasCustomers_;
  CustomerIds nowCustomers_;
  // What the steps touched, for the checks of the later steps.
  std::vector<std::uint32_t> touchedBatches_;
  // A position can appear more than once in the touched lists, which costs a repeated comparison
  // and changes nothing.
  std::vector<std::uint32_t> touchedSales_;
  std::vector<std::uint32_t> customerChanges_;  // sales of history whose customer may change
  std::vector<std::uint32_t> touchedPurchases_;
  // Sale and purchase lines together, the latter with the kPurchaseLine bit.
  std::vector<std::uint32_t> changedLines_;
  // Purchase totals that changed, so that the payments already resting on them can be looked at
  // again.
  std::vector<PurchaseKey> touchedTotals_;
};

void ChangeApplier::applySuppliers() {
  if (!diff_.suppliers.empty()) {
    for (const qsizetype p : diff_.suppliers) {
      const QString& id = now_.suppliers().at(p).id;
      // A position below the old size is a record that was there before; one at or beyond it is
      // appended. With 10 suppliers before, 9 is a replacement and 10 is new. The same test serves
      // every list.
      if (isReplaced(p, was_.suppliers().size())) {
        expect(was_.suppliers().at(p).id == id);
        continue;
      }
      if (ix_.supplierList.contains(id)) refuse("Duplicate supplier ID %1.", id);
      ix_.supplierList.insert(id, 1);
      ++ix_.supplierParties[id];
    }
  }
}

void ChangeApplier::applyParties() {
  const auto& parties = now_.ledger().parties();
  for (const qsizetype p : diff_.parties) {
    const Party& party = parties.at(p);
    // Replaced parties are checked as well, since a new name, phone or address can break the
    // limits.
    checkParty(party);
    if (isReplaced(p, was_.ledger().parties().size())) {
      const Party& old = was_.ledger().parties().at(p);
      // With id and kind unchanged, the counts in the index are still right and need no update.
      expect(old.id == party.id && old.kind == party.kind);
      continue;
    }
    ++(party.kind == PartyKind::customer ? ix_.registeredCustomers : ix_.supplierParties)[party.id];
  }
}

void ChangeApplier::applyMedicines() {
  for (const qsizetype p : diff_.medicines) {
    const QString& id = now_.medicines().at(p).id;
    if (isReplaced(p, was_.medicines().size())) {
      expect(was_.medicines().at(p).id == id);
    } else {
      // An id that is already in the table goes to the full check, which reports the duplicate
      // with its own message.
      expect(ix_.medicines.insert(id, static_cast<std::uint32_t>(p), idsOf(now_.medicines())) == nullptr);
    }
  }
  // Uses the supplier list as just updated, so a new medicine may name a supplier added in the
  // same change.
  if (!diff_.medicines.empty()) checkMedicines(now_, ix_);
}

void ChangeApplier::applyBatches() {
  std::vector<std::pair<QString, QString>> touchedNumbers;
  for (const qsizetype p : diff_.batches) {
    const MedicineBatch& batch = now_.batches().at(p);
    // Noted even if nothing but the quantity changed, because that quantity has to match the stock
    // sum at the end.
    touchedBatches_.push_back(static_cast<std::uint32_t>(p));
    if (isReplaced(p, was_.batches().size())) {
      const MedicineBatch& old = was_.batches().at(p);
      // Lines, movements and supplier totals rely on these three.
      expect(old.id == batch.id && old.medicineId == batch.medicineId && old.supplierId == batch.supplierId);
      // The old record with the new quantity equals the new record exactly when nothing else
      // changed; the catalog, date and number checks are then still valid and can be skipped.
      MedicineBatch restocked = old;
      restocked.quantity = batch.quantity;
      if (restocked == batch) continue;
      // Gives up the old number before the new one is counted, so a batch that keeps its number
      // does not clash with itself.
      --ix_.batchNumbers[numberKey(old)];
    } else {
      expect(ix_.batches.insert(batch.id, static_cast<std::uint32_t>(p), idsOf(now_.batches())) == nullptr);
      // A new batch starts at zero; its movements and opening balance are added by later steps.
      pushPosition<Int128>(ix_.stock, p, 0);
    }
    checkBatchCatalog(now_, ix_, batch);
    checkBatchDates(batch);
    touchedNumbers.push_back(numberKey(batch));
    ++ix_.batchNumbers[touchedNumbers.back()];
  }
  // Counted after the loop because two batches may swap numbers X and Y. After the first, X stands
  // at 0 and Y at 2; after the second, both are back at 1.
  for (const auto& key : touchedNumbers) expect(ix_.batchNumbers.value(key) == 1);
  // A renamed medicine must be renamed in its batches too.
  if (!diff_.medicines.empty()) {
    for (const MedicineBatch& batch : now_.batches()) checkBatchCatalog(now_, ix_, batch);
  }
}

void ChangeApplier::applySales() {
  for (const qsizetype p : diff_.sales) {
    const Sale& sale = now_.sales().at(p);
    touchedSales_.push_back(static_cast<std::uint32_t>(p));
    if (isReplaced(p, was_.sales().size())) {
      expect(was_.sales().at(p).id == sale.id);
      // The walk-in name may have changed, and with it the derived customer, so applySaleCustomers
      // compares before and after.
      customerChanges_.push_back(static_cast<std::uint32_t>(p));
      continue;
    }
    expect(ix_.sales.insert(sale.id, static_cast<std::uint32_t>(p), idsOf(now_.sales())) == nullptr);
    pushPosition<Int128>(ix_.received, p, 0);
    pushPosition<Int128>(ix_.saleNet, p, 0);
    pushPosition<Int128>(ix_.saleDiscount, p, 0);
    pushPosition<int>(ix_.customerPaymentsOfSale, p, 0);
    // Takes the link into account if the same change adds one, so that later steps need not count
    // this sale again.
    ++ix_.derivedCustomers[nowCustomers_.of(sale)];
  }
}

// The customer a sale of history names may change with it or with its link.
void ChangeApplier::applySaleCustomers() {
  for (const QString& saleId : diff_.saleCustomers) {
    const std::uint32_t sale = ix_.sales.find(saleId, idsOf(now_.sales()));
    // New sales are left out, since applySales has counted them under their final customer.
    if (sale != kNone && static_cast<qsizetype>(sale) < was_.sales().size()) customerChanges_.push_back(sale);
  }
  // A sale can be listed both for its own change and for its link. Handling it twice would move
  // the customer counts twice.
  std::sort(customerChanges_.begin(), customerChanges_.end());
  customerChanges_.erase(std::unique(customerChanges_.begin(), customerChanges_.end()), customerChanges_.end());
  std::vector<QString> vanished;
  for (const std::uint32_t p : customerChanges_) {
    const QString before = wasCustomers_.of(was_.sales().at(p));
    const QString after = nowCustomers_.of(now_.sales().at(p));
    if (before == after) continue;
    // Its payments name the customer it had.
    expect(ix_.customerPaymentsOfSale[p] == 0);
    auto found = ix_.derivedCustomers.find(before);
    // The entry goes when its count reaches zero, because isCustomer looks at presence alone.
    if (found != ix_.derivedCustomers.end() && --*found == 0) {
      ix_.derivedCustomers.erase(found);
      vanished.push_back(before);
    }
    ++ix_.derivedCustomers[after];
  }
  // Waits for the end of the loop, since another sale may have brought the id back. An id that is
  // gone for good is a problem just when payments still name it.
  for (const QString& id : vanished) expect(ix_.isCustomer(id) || ix_.customerPaymentsOfParty.value(id) == 0);
  for (const QString& saleId : diff_.saleCustomers) {
    // A removed link has no value and needs no check; its effect on the sale's customer was
    // handled above.
    if (const auto customerId = now_.ledger().saleCustomers().value(saleId)) checkLink(now_, ix_, saleId, *customerId);
  }
}

void ChangeApplier::applyPurchases() {
  for (const qsizetype p : diff_.purchases) {
    const Purchase& purchase = now_.purchases().at(p);
    // Noted for replaced purchases too, since the stated total may have changed while the lines
    // did not.
    touchedPurchases_.push_back(static_cast<std::uint32_t>(p));
    if (isReplaced(p, was_.purchases().size())) {
      expect(was_.purchases().at(p).id == purchase.id);
      continue;
    }
    expect(ix_.purchases.insert(purchase.id, static_cast<std::uint32_t>(p), idsOf(now_.purchases())) == nullptr);
    pushPosition<Int128>(ix_.purchaseNet, p, 0);
  }
}

void ChangeApplier::applySaleLines() {
  const auto lineKeys = lineIdsOf(now_);
  for (const qsizetype p : diff_.saleLines) {
    const SaleLine& line = now_.saleLines().at(p);
    if (isReplaced(p, was_.saleLines().size())) {
      const SaleLine& old = was_.saleLines().at(p);
      // Returns were measured against the old quantity and net value, so a changed line that has
      // returns is left to the full check.
      expect(old.id == line.id && !ix_.returnedByLine.contains(line.id));
      if (old.status == ConfirmationStatus::confirmed) {
        const std::uint32_t sale = ix_.sales.find(old.invoiceId, idsOf(now_.sales()));
        expect(sale != kNone);
        // The old values come out here and the new ones go in below. If a line's net falls from
        // 700 to 650 in a sale of 1000, the sum goes to 300 and then to 950. When the line moves
        // to another sale, both sums change and both sales are noted.
        ix_.saleNet[sale] -= lineNet(old);
        ix_.saleDiscount[sale] -= old.discountMinor;
        touchedSales_.push_back(sale);
      }
    } else {
      expect(ix_.lines.insert(line.id, static_cast<std::uint32_t>(p), lineKeys) == nullptr);
      pushPosition(ix_.saleLineMovement, p, kNone);
    }
    const std::uint32_t sale = checkLine(now_, ix_, line, true);
    if (line.status == ConfirmationStatus::confirmed) {
      ix_.saleNet[sale] += lineNet(line);
      ix_.saleDiscount[sale] += line.discountMinor;
    }
    touchedSales_.push_back(sale);
    changedLines_.push_back(static_cast<std::uint32_t>(p));
  }
}

void ChangeApplier::applyPurchaseLines() {
  const auto lineKeys = lineIdsOf(now_);
  for (const qsizetype p : diff_.purchaseLines) {
    const PurchaseLine& line = now_.purchaseLines().at(p);
    if (isReplaced(p, was_.purchaseLines().size())) {
      const PurchaseLine& old = was_.purchaseLines().at(p);
      expect(old.id == line.id && !ix_.returnedByLine.contains(line.id));
      if (old.status == ConfirmationStatus::confirmed) {
        const std::uint32_t purchase = ix_.purchases.find(old.invoiceId, idsOf(now_.purchases()));
        expect(purchase != kNone);
        ix_.purchaseNet[purchase] -= lineNet(old);
        touchedPurchases_.push_back(purchase);
        // applyBatches has made sure that a batch of history keeps its supplier, so looking it up
        // in the new snapshot gives the key under which the old line was counted.
        touchedTotals_.push_back(PurchaseKey{old.invoiceId, supplierOfBatch(now_, ix_, old.batchId)});
        ix_.purchaseTotals[touchedTotals_.back()] -= lineNet(old);
      }
    } else {
      // The same tag as in the full build; without it the position would be read as one of a sale
      // line.
      expect(ix_.lines.insert(line.id, static_cast<std::uint32_t>(p) | kPurchaseLine, lineKeys) == nullptr);
      pushPosition(ix_.purchaseLineMovement, p, kNone);
    }
    const std::uint32_t purchase = checkLine(now_, ix_, line, false);
    if (line.status == ConfirmationStatus::confirmed) {
      ix_.purchaseNet[purchase] += lineNet(line);
      touchedTotals_.push_back(PurchaseKey{line.invoiceId, supplierOfBatch(now_, ix_, line.batchId)});
      // The total is moved along with purchaseNet, because payments are checked against the
      // supplier's share and the invoice against the whole.
      ix_.purchaseTotals[touchedTotals_.back()] += lineNet(line);
    }
    touchedPurchases_.push_back(purchase);
    changedLines_.push_back(static_cast<std::uint32_t>(p) | kPurchaseLine);
  }
}

void ChangeApplier::applyStockMovements() {
  const auto lineKeys = lineIdsOf(now_);
  for (const qsizetype p : diff_.stockMovements) {
    const StockMovement& movement = now_.stockMovements().at(p);
    const bool replaced = isReplaced(p, was_.stockMovements().size());
    if (replaced) {
      const StockMovement& old = was_.stockMovements().at(p);
      // With line and kind unchanged, the slot in lineMovement stays right; a movement that
      // switched lines would leave a stale entry behind.
      expect(old.id == movement.id && old.lineId == movement.lineId && old.kind == movement.kind);
      if (old.status == ConfirmationStatus::confirmed) {
        const std::uint32_t batch = ix_.batches.find(old.batchId, idsOf(now_.batches()));
        expect(batch != kNone);
        // Taken from the batch the old record named, which may differ from the new one. Both
        // batches are then noted for the final comparison.
        ix_.stock[batch] -= old.quantity;
        touchedBatches_.push_back(batch);
      }
    } else {
      expect(ix_.movements.insert(movement.id, static_cast<std::uint32_t>(p), idsOf(now_.stockMovements())) == nullptr);
    }
    const std::uint32_t batch = batchRelation(now_, ix_, movement.medicineId, movement.batchId);
    if (movement.status == ConfirmationStatus::confirmed) {
      ix_.stock[batch] += movement.quantity;
      touchedBatches_.push_back(batch);
    }
    if (movement.kind == MovementKind::adjustment) {
      require(!movement.lineId, QStringLiteral("Adjustment cannot link to a transaction line."));
      continue;
    }
    const std::uint32_t line = movement.lineId ? ix_.lines.find(*movement.lineId, lineKeys) : kNone;
    require(line != kNone, QStringLiteral("Unknown movement line."));
    std::uint32_t& linked = ix_.lineMovement(line);
    // A replaced movement must find its own position in the slot, and a new one must find it
    // empty. Anything else means that two movements claim the line.
    require(linked == (replaced ? static_cast<std::uint32_t>(p) : kNone),
            QStringLiteral("Movement does not match its line."));
    linked = static_cast<std::uint32_t>(p);
    // The line's side is checked below with every changed line.
    checkMovementMatches(lineAt(now_, line), (line & kPurchaseLine) == 0, movement);
  }
  // Runs after all movements are in, since a new line and its movement arrive in the same change.
  // It catches a line edited without its movement, which the loop above would not visit.
  for (const std::uint32_t line : changedLines_) {
    const std::uint32_t movement = ix_.lineMovement(line);
    require(movement != kNone, QStringLiteral("Transaction line has no stock movement."));
    checkMovementMatches(lineAt(now_, line), (line & kPurchaseLine) == 0, now_.stockMovements().at(movement));
  }
}

void ChangeApplier::applyOpeningBalances() {
  for (const qsizetype p : diff_.openingBalances) {
    if (isReplaced(p, was_.openingBalances().size())) {
      const OpeningBalance& old = was_.openingBalances().at(p);
      const std::uint32_t batch = ix_.batches.find(old.batchId, idsOf(now_.batches()));
      expect(batch != kNone);
      // Old balance out, new balance in: moving 20 units from batch A to batch B lowers one sum
      // and raises the other, and both batches are compared at the end.
      ix_.stock[batch] -= old.quantity;
      touchedBatches_.push_back(batch);
    }
    const OpeningBalance& balance = now_.openingBalances().at(p);
    const std::uint32_t batch = ix_.batches.find(balance.batchId, idsOf(now_.batches()));
    require(batch != kNone, QStringLiteral("Unknown opening balance batch."));
    ix_.stock[batch] += balance.quantity;
    touchedBatches_.push_back(batch);
  }
}

void ChangeApplier::applyReceipts() {
  for (const qsizetype p : diff_.receipts) {
    if (isReplaced(p, was_.receipts().size())) {
      const CashReceipt& old = was_.receipts().at(p);
      const std::uint32_t sale = ix_.sales.find(old.saleId, idsOf(now_.sales()));
      expect(sale != kNone);
      // A receipt may move to another sale, so the old sale loses the amount and is noted before
      // the new one gains it.
      ix_.received[sale] -= old.amountMinor;
      touchedSales_.push_back(sale);
    }
    const CashReceipt& receipt = now_.receipts().at(p);
    const std::uint32_t sale = ix_.sales.find(receipt.saleId, idsOf(now_.sales()));
    require(sale != kNone, QStringLiteral("Unknown receipt sale."));
    ix_.received[sale] += receipt.amountMinor;
    touchedSales_.push_back(sale);
  }
}

void ChangeApplier::applyExpenses() {
  for (const qsizetype p : diff_.expenses) {
    // A reversal had to equal the expense's amount, so changing a reversed expense needs the full
    // check. Other expenses carry no relation to verify.
    if (isReplaced(p, was_.expenses().size())) expect(!ix_.reversedExpenses.contains(p));
  }
}

void ChangeApplier::applyReversals() {
  for (const qsizetype p : diff_.reversals) {
    expect(!isReplaced(p, was_.ledger().reversals().size()));
    checkReversal(now_, ix_, now_.ledger().reversals().at(p));
  }
}

void ChangeApplier::applyPayments() {
  for (const qsizetype p : diff_.payments) {
    expect(!isReplaced(p, was_.ledger().payments().size()));
    const LedgerPayment& payment = now_.ledger().payments().at(p);
    checkPayment(now_, ix_, payment, nowCustomers_);
    recordPayment(now_, ix_, payment);
  }
  // Payments of history still need a positive total from their supplier.
  for (const PurchaseKey& key : touchedTotals_) {
    // A total may fall to zero as long as no payment rests on it. With one payment recorded and a
    // total now at 0, the full check decides. Payments new in this change are already counted
    // here.
    expect(ix_.supplierPayments.value(key, 0) == 0 || ix_.purchaseTotals.value(key, 0) > 0);
  }
}

void ChangeApplier::applyReturns() {
  for (const qsizetype p : diff_.returns) {
    expect(!isReplaced(p, was_.ledger().returns().size()));
    const LedgerReturn& entry = now_.ledger().returns().at(p);
    checkReturn(ix_, entry, confirmedLine(now_, ix_, entry));
  }
}

// Runs last because the sums may be out of balance between steps: a new sale is added before its
// lines and receipts.
void ChangeApplier::reconcileTouched() {
  for (const std::uint32_t batch : touchedBatches_) {
    const MedicineBatch& record = now_.batches().at(batch);
    if (ix_.stock[batch] != record.quantity) refuse("Stock does not reconcile for %1.", record.id);
  }
  // The aggregates depend on batch quantities and rates and on medicine prices, so other changes
  // cannot move them.
  if (!diff_.batches.empty() || !diff_.medicines.empty()) checkAggregates(now_, ix_);

  for (const std::uint32_t sale : touchedSales_) {
    const Sale& record = now_.sales().at(sale);
    if (ix_.received[sale] != record.paidMinor) refuse("Receipts do not reconcile for %1.", record.id);
    checkSaleSums(now_, ix_, sale);
  }
  for (const std::uint32_t purchase : touchedPurchases_) {
    const Purchase& record = now_.purchases().at(purchase);
    if (ix_.purchaseNet[purchase] != record.totalMinor) refuse("Purchase lines do not reconcile for %1.", record.id);
  }
}

// The lists the index was built from. Held copies share the snapshot's
// chunks, so the same lists compare equal without reading their records,
// and a freed snapshot can never be mistaken for another.
struct IndexedLists {
  explicit IndexedLists(const DashboardSnapshot& s)
      : suppliers(s.suppliers()),
        medicines(s.medicines()),
        batches(s.batches()),
        sales(s.sales()),
        receipts(s.receipts()),
        purchases(s.purchases()),
        expenses(s.expenses()),
        saleLines(s.saleLines()),
        purchaseLines(s.purchaseLines()),
        stockMovements(s.stockMovements()),
        openingBalances(s.openingBalances()),
        parties(s.ledger().parties()),
        payments(s.ledger().payments()),
        returns(s.ledger().returns()),
        reversals(s.ledger().reversals()),
        saleCustomers(s.ledger().saleCustomers()) {}

  // Each list held here must be compared. One that the index depends on but that is left out would
  // let an outdated index pass for this snapshot.
  bool sameAs(const DashboardSnapshot& s) const {
    return suppliers == s.suppliers() && medicines == s.medicines() && batches == s.batches() && sales == s.sales() &&
           receipts == s.receipts() && purchases == s.purchases() && expenses == s.expenses() &&
           saleLines == s.saleLines() && purchaseLines == s.purchaseLines() && stockMovements == s.stockMovements() &&
           openingBalances == s.openingBalances() && parties == s.ledger().parties() &&
           payments == s.ledger().payments() && returns == s.ledger().returns() &&
           reversals == s.ledger().reversals() && saleCustomers == s.ledger().saleCustomers();
  }

  PersistentList<DemoSupplier> suppliers;
  PersistentList<Medicine> medicines;
  PersistentList<MedicineBatch> batches;
  PersistentList<Sale> sales;
  PersistentList<CashReceipt> receipts;
  PersistentList<Purchase> purchases;
  PersistentList<Expense> expenses;
  PersistentList<SaleLine> saleLines;
  PersistentList<PurchaseLine> purchaseLines;
  PersistentList<StockMovement> stockMovements;
  PersistentList<OpeningBalance> openingBalances;
  PersistentList<Party> parties;
  PersistentList<LedgerPayment> payments;
  PersistentList<LedgerReturn> returns;
  PersistentList<ExpenseReversal> reversals;
  StringMap saleCustomers;
};

struct CachedIndex {
  // Copies the lists but leaves the index empty; the entry is fit for the cache once checkAll has
  // filled the index without throwing.
  explicit CachedIndex(const DashboardSnapshot& s) : lists(s) {}
  IndexedLists lists;
  RelationIndex index;
};

// One entry: the last snapshot accepted by validateChangedRelations. A
// caller takes it out while working, so concurrent callers never share it.
std::mutex cacheMutex;
// Null before the first accepted snapshot, after a release, and while a caller has the entry out.
std::unique_ptr<CachedIndex> cachedIndex;

// Leaves the cache empty, so a second caller arriving meanwhile gets null and builds an index of
// its own.
std::unique_ptr<CachedIndex> takeCachedIndex() {
  const std::lock_guard lock(cacheMutex);
  return std::move(cachedIndex);
}

// Replaces whatever is there, so of several concurrent callers the last one to finish decides what
// is kept. A null entry empties the cache.
void keepCachedIndex(std::unique_ptr<CachedIndex> entry) {
  // Declared before the lock so that it is destroyed after it: a large index is then freed without
  // holding up other callers.
  std::unique_ptr<CachedIndex> dropped;  // freed outside the lock
  const std::lock_guard lock(cacheMutex);
  dropped = std::move(cachedIndex);
  cachedIndex = std::move(entry);
}

// Atomic because concurrent callers may build at the same time.
std::atomic<std::uint64_t> indexBuilds{0};

void checkAllAndKeep(const DashboardSnapshot& s) {
  // Counted before the checks run, so a build that ends in a refusal counts too.
  ++indexBuilds;
  writeWork().relationsVisited += static_cast<std::uint64_t>(s.recordCount());
  auto entry = std::make_unique<CachedIndex>(s);
  // If this throws, the new entry is freed and the cache stays as it was.
  checkAll(s, entry->index, /*handOverIds=*/true);
  keepCachedIndex(std::move(entry));
}

}  // namespace

// Leaves the cache alone and hands no ids to the snapshot's index; the relation index ends with
// the call.
void validateRelations(const DashboardSnapshot& s) {
  RelationIndex index;
  checkAll(s, index);
}

void validateRelationsAndKeep(const DashboardSnapshot& s) { checkAllAndKeep(s); }

void validateChangedRelations(const DashboardSnapshot& before, const DashboardSnapshot& after,
                              const SnapshotDiff& diff) {
  // The size of the diff is counted even when a full check follows, which then adds the number of
  // all records on top.
  writeWork().relationsVisited += static_cast<std::uint64_t>(diff.size());
  // Handled before the cache is touched, so an entry already there stays until the new snapshot
  // has been accepted.
  if (diff.reshaped) {
    checkAllAndKeep(after);
    return;
  }
  std::unique_ptr<CachedIndex> entry = takeCachedIndex();
  // An index built from other lists than `before` would give wrong answers for the positions in
  // the diff. It is freed first, so that two indexes do not take up memory during the rebuild.
  if (!entry || !entry->lists.sameAs(before)) {
    entry.reset();
    checkAllAndKeep(after);
    return;
  }
  try {
    // Works directly on the cached index without a copy, which is why both handlers below throw
    // the entry away.
    ChangeApplier(before, after, diff, entry->index).apply();
  } catch (const NeedsFullCheck&) {
    // The index is partly updated at this point and describes neither snapshot.
    entry.reset();
    checkAllAndKeep(after);
    return;
  } catch (const InvalidDemoDataException&) {
    // The full check names the fault a read of `after` would name first.
    entry.reset();
    // This call normally throws the refusal the caller sees; if it accepts the snapshot instead,
    // that verdict stands.
    checkAllAndKeep(after);
    return;
  }
  // The index now describes `after`, so the lists must follow before the entry is kept, or the
  // next call would not recognise it.
  entry->lists = IndexedLists(after);
  keepCachedIndex(std::move(entry));
}

// Frees the kept index and its copies of the lists, so the next changed snapshot gets a full
// check. An entry that a caller has out at this moment is not affected and may be put back later.
void releaseRelationIndex() { keepCachedIndex(nullptr); }

// Counts full builds that were meant for the cache; validateRelations does not add to it.
std::uint64_t relationIndexBuilds() { return indexBuilds.load(); }

}  // namespace carvelo
