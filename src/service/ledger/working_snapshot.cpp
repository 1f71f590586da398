/*
 * Builds a snapshot the engine can work on from a locked set of stored records. The constructor
 * sorts the records, numbers the positional ones, normalizes each into write units and files these
 * under the ledger or the top-level lists, then decodes the finished document. Because the set is
 * only part of the shop, placeholder expenses and carried stock movements stand in for what is
 * outside it. The lookups translate between stored and local ids afterwards, using maps filled on
 * the way.
 */
#include "service/ledger/working_snapshot.h"

#include "core/codec/demo_snapshot_codec.h"
#include "ledger_wire/collections.h"
#include "ledger_wire/incoming_local_id.h"
#include "ledger_wire/ledger_day.h"
#include "ledger_wire/normalization.h"

#include <algorithm>

namespace carvelo::service {
namespace {

// Each list starts as an empty array, so carryStockHistory can read its three lists with at even
// when the set has no such records.
constexpr const char* kDocumentLists[] = {"suppliers",     "medicines",      "batches",        "sales",
                                          "receipts",      "purchases",      "expenses",       "saleLines",
                                          "purchaseLines", "stockMovements", "openingBalances"};

// These lists sit inside the "ledger" object; the others belong at the top level of the snapshot.
bool isLedgerList(QStringView collection) {
  return collection == wire::kParties || collection == wire::kPayments || collection == wire::kReturns ||
         collection == wire::kReversals;
}

bool containsId(const Json& list, const Json& id) {
  return std::any_of(list.begin(), list.end(), [&id](const Json& record) { return record.value("id", Json()) == id; });
}

// One adjustment movement per batch for the stock its movements outside the set made.
void carryStockHistory(Json& snapshot) {
  std::map<std::string, std::int64_t> recorded;
  for (const Json& balance : snapshot.at("openingBalances")) {
    recorded[balance.at("batchId").get<std::string>()] += balance.at("quantity").get<std::int64_t>();
  }
  for (const Json& movement : snapshot.at("stockMovements")) {
    recorded[movement.at("batchId").get<std::string>()] += movement.at("quantity").get<std::int64_t>();
  }
  for (const Json& batch : snapshot.at("batches")) {
    const std::string id = batch.at("id").get<std::string>();
    // With an opening balance of 100, held movements of -30 and a batch quantity of 40, recorded
    // is 70 and -30 is carried, so the history again adds up to 40. A batch with no history starts
    // from 0 and carries its full quantity.
    const std::int64_t carried = batch.at("quantity").get<std::int64_t>() - recorded[id];
    if (carried == 0) continue;
    Json movement = Json::object();
    movement["id"] = "carried:" + id;
    movement["date"] = batch.at("manufacturedAt");
    movement["reference"] = "";
    movement["medicineId"] = batch.at("medicineId");
    movement["batchId"] = id;
    movement["kind"] = "adjustment";
    movement["quantity"] = carried;
    movement["lineId"] = nullptr;
    movement["unitPriceMinor"] = 0;
    movement["status"] = "confirmed";
    snapshot["stockMovements"].push_back(std::move(movement));
  }
}

// An expense outside the set, standing at its place in the list.
Json otherExpense(const Json& expense) {
  // The amount is 0 so that the placeholder adds nothing to expense totals.
  Json other = Json::object();
  other["date"] = expense.at("date");
  other["amountMinor"] = 0;
  return other;
}

}  // namespace

WorkingSnapshot::WorkingSnapshot(const std::vector<StoredLedgerRecord>& records, const QString& referenceDay) {
  // Positional records take their order of the shop's positions.
  std::vector<const StoredLedgerRecord*> ordered;
  // Pointers into the caller's vector, which byLocal_ keeps after construction: the vector must
  // stay alive and unchanged as long as heldByLocal is used.
  for (const StoredLedgerRecord& record : records) ordered.push_back(&record);
  std::stable_sort(ordered.begin(), ordered.end(), [](const StoredLedgerRecord* a, const StoredLedgerRecord* b) {
    const int rankA = wire::applyRank(fromStd(a->collection));
    const int rankB = wire::applyRank(fromStd(b->collection));
    if (rankA != rankB) return rankA < rankB;
    return a->position.value_or(0) < b->position.value_or(0);
  });
  std::map<QString, std::int64_t> nextOrdinal;
  for (const StoredLedgerRecord* record : ordered) {
    const QString collection = fromStd(record->collection);
    // Expenses keep their shop position because commands address them by it. Other positional
    // records are counted from 0 within the set, so positions 12 and 30 become 0 and 1.
    if (collection == wire::kExpenses && record->position) {
      ordinals_[{collection, fromStd(record->recordId)}] = *record->position;
    } else if (wire::positionalTableOf(collection)) {
      ordinals_[{collection, fromStd(record->recordId)}] = nextOrdinal[collection]++;
    }
  }

  Json snapshot = Json::object();
  snapshot["ledger"] = BusinessLedger().toJson();
  snapshot["referenceDate"] = toStd(wire::ledgerDayIso(toStd(referenceDay)));
  for (const char* list : kDocumentLists) snapshot[list] = Json::array();
  Json& ledger = snapshot["ledger"];
  for (const StoredLedgerRecord* record : ordered) {
    wire::LedgerEffect effect{fromStd(record->collection), fromStd(record->recordId), record->version,
                              parseJson(record->record)};
    // Throws for a positional record without an ordinal, which is why the numbering loop above has
    // to finish first.
    const QString localId = local(effect.collection, effect.recordId);
    byLocal_[{effect.collection, localId}] = record;
    for (wire::WriteUnit& unit : wire::normalizeEffect(*this, effect)) {
      const std::string collection = toStd(unit.collection);
      if (unit.isLedgerMapEntry()) {
        ledger[collection][toStd(unit.key)] = unit.value;
        continue;
      }
      // Copied before the value is moved into its list; map entries never get here, so localRecord
      // does not find them.
      localRecords_[{unit.collection, unit.key}] = unit.value;
      Json& list = isLedgerList(unit.collection) ? ledger[collection] : snapshot[collection];
      // An expense sits at its service index; the places before it hold expenses outside the set.
      if (unit.collection == wire::kExpenses) {
        // Positions ascend, so the list is padded as needed: expenses at 1 and 3 give placeholder,
        // expense, placeholder, expense.
        const std::int64_t index = ordinals_.at({effect.collection, effect.recordId});
        while (static_cast<std::int64_t>(list.size()) < index) list.push_back(otherExpense(unit.value));
      }
      // A supplier party comes with its supplier entry, once.
      if (unit.collection == wire::kSuppliers && containsId(list, unit.value.at("id"))) continue;
      list.push_back(std::move(unit.value));
    }
  }
  // Needs the batches, balances and movements complete, so it runs after the last record is filed.
  carryStockHistory(snapshot);
  Json document = Json::object();
  document["version"] = 2;
  document["snapshot"] = std::move(snapshot);
  snapshot_ = DemoSnapshotCodec::fromJson(document);
}

// Only positional ids depend on the set and throw when not held; other ids are derived without
// checking that the record is present.
QString WorkingSnapshot::local(QStringView collection, const QString& globalId) const {
  if (const std::optional<QString> table = wire::positionalTableOf(collection)) {
    const auto found = ordinals_.find({collection.toString(), globalId});
    if (found == ordinals_.end()) throw wire::remoteDependencyUnavailable(collection, globalId);
    return wire::positionalLocalId(*table, found->second);
  }
  return wire::incomingLocalId(collection, globalId);
}

// Unlike local, reports an unnumbered record as nullopt instead of throwing.
std::optional<std::int64_t> WorkingSnapshot::ordinal(QStringView collection, const QString& globalId) const {
  const auto found = ordinals_.find({collection.toString(), globalId});
  if (found == ordinals_.end()) return std::nullopt;
  return found->second;
}

// Takes the stored collection with a local id, and gives nullptr when the set holds no such
// record.
const StoredLedgerRecord* WorkingSnapshot::heldByLocal(QStringView collection, const QString& localId) const {
  const auto found = byLocal_.find({collection.toString(), localId});
  return found == byLocal_.end() ? nullptr : found->second;
}

// Takes the collection of the write unit, which can differ from the stored one, as when a party
// also yields a supplier entry.
std::optional<Json> WorkingSnapshot::localRecord(QStringView localCollection, const QString& localId) const {
  const auto found = localRecords_.find({localCollection.toString(), localId});
  if (found == localRecords_.end()) return std::nullopt;
  return found->second;
}

}  // namespace carvelo::service
