/*
 * Describes the stored record lists and ledger maps of a snapshot as tables of accessors, and uses
 * those tables to turn a snapshot diff into JSON effects. For each position or key the diff names,
 * the new value is read from `after` and compared with its earlier version in `before`, and it is
 * emitted only when the two differ. storedRecordId names the records on both sides, so its result
 * decides which earlier version a record is compared with. Effects come out in table order, lists
 * first and then maps, so moving a table row also moves its effects.
 */
#include "core/codec/stored_record_lists.h"

#include "core/codec/demo_snapshot_codec.h"
#include "core/support/errors.h"
#include "core/support/write_work.h"

#include <QHash>

#include <optional>
#include <string>

namespace carvelo {
namespace {

// The list accessor and the serialiser are template arguments rather than parameters, so the
// lambdas capture nothing and convert to the plain function pointers StoredList holds.
template <typename Record, const PersistentList<Record>& (DashboardSnapshot::*list)() const,
          Json (*toJson)(const Record&)>
StoredList documentList(const char* name, const char* table, SnapshotDiff::Positions SnapshotDiff::*changed,
                        StoredList::IdIndex ids = nullptr) {
  return {name,
          table,
          [](const DashboardSnapshot& s) { return (s.*list)().size(); },
          [](const DashboardSnapshot& s, qsizetype p) { return toJson((s.*list)().at(p)); },
          changed,
          ids};
}

// The same for lists held by the snapshot's ledger, whose records serialise through their own
// toJson(). The id index has no default here, so each ledger list has to name one.
template <typename Record, const PersistentList<Record>& (BusinessLedger::*list)() const>
StoredList ledgerList(const char* name, const char* table, SnapshotDiff::Positions SnapshotDiff::*changed,
                      StoredList::IdIndex ids) {
  return {name,
          table,
          [](const DashboardSnapshot& s) { return (s.ledger().*list)().size(); },
          [](const DashboardSnapshot& s, qsizetype p) { return (s.ledger().*list)().at(p).toJson(); },
          changed,
          ids};
}

}  // namespace

// In storage order: every referenced row comes before the rows that reference it.
const std::array<StoredList, 15>& storedLists() {
  using C = DemoSnapshotCodec;
  using D = DashboardSnapshot;
  using L = BusinessLedger;
  using I = SnapshotIndex;
  // Built once, on the first call, so the returned reference stays valid. The first string is the
  // collection name used in effects, the second the prefix of positional ids. Rows without an
  // index are matched by position. Too few rows would still compile and leave a trailing entry
  // with a null name and null function pointers.
  static const std::array<StoredList, 15> lists{{
      documentList<DemoSupplier, &D::suppliers, &C::supplierToJson>("suppliers", "supplier", &SnapshotDiff::suppliers,
                                                                    &I::supplierIds),
      documentList<Medicine, &D::medicines, &C::medicineToJson>("medicines", "medicine", &SnapshotDiff::medicines,
                                                                &I::medicineIds),
      documentList<MedicineBatch, &D::batches, &C::batchToJson>("batches", "batch", &SnapshotDiff::batches,
                                                                &I::batchIds),
      documentList<Sale, &D::sales, &C::saleToJson>("sales", "sale", &SnapshotDiff::sales, &I::saleIds),
      documentList<Purchase, &D::purchases, &C::purchaseToJson>("purchases", "purchase", &SnapshotDiff::purchases,
                                                                &I::purchaseIds),
      documentList<SaleLine, &D::saleLines, &C::saleLineToJson>("saleLines", "sale_line", &SnapshotDiff::saleLines,
                                                                &I::saleLineIds),
      documentList<PurchaseLine, &D::purchaseLines, &C::purchaseLineToJson>(
          "purchaseLines", "purchase_line", &SnapshotDiff::purchaseLines, &I::purchaseLineIds),
      documentList<CashReceipt, &D::receipts, &C::receiptToJson>("receipts", "receipt", &SnapshotDiff::receipts),
      documentList<Expense, &D::expenses, &C::expenseToJson>("expenses", "expense", &SnapshotDiff::expenses),
      documentList<OpeningBalance, &D::openingBalances, &C::openingBalanceToJson>("openingBalances", "opening_stock",
                                                                                  &SnapshotDiff::openingBalances),
      documentList<StockMovement, &D::stockMovements, &C::movementToJson>(
          "stockMovements", "movement", &SnapshotDiff::stockMovements, &I::movementIds),
      ledgerList<Party, &L::parties>("parties", "party", &SnapshotDiff::parties, &I::partyIds),
      ledgerList<LedgerPayment, &L::payments>("payments", "payment", &SnapshotDiff::payments, &I::paymentIds),
      ledgerList<LedgerReturn, &L::returns>("returns", "return_record", &SnapshotDiff::returns, &I::returnIds),
      ledgerList<ExpenseReversal, &L::reversals>("reversals", "expense_reversal", &SnapshotDiff::reversals,
                                                 &I::reversalIds),
  }};
  return lists;
}

// In the order of ledgerMaps().
const std::array<ChangedMap, 5>& changedMaps() {
  // Each row pairs a diff's key list with the ledger accessor of the same map. All rows share the
  // same member types, so a mismatched pair would compile and look keys up in the wrong map.
  static const std::array<ChangedMap, 5> maps{{
      {"saleCustomers", &SnapshotDiff::saleCustomers, &BusinessLedger::saleCustomers},
      {"expenseLabels", &SnapshotDiff::expenseLabels, &BusinessLedger::expenseLabels},
      {"settings", &SnapshotDiff::settings, &BusinessLedger::settings},
      {"reminderStatuses", &SnapshotDiff::reminderStatuses, &BusinessLedger::reminderStatuses},
      {"commands", &SnapshotDiff::commands, &BusinessLedger::commands},
  }};
  return maps;
}

// The collection is looked up before the record is read, so an unknown name throws even when the
// record carries an id. A receipt without an id at position 4 becomes "receipt:4".
QString storedRecordId(const QString& collection, const Json& record, qsizetype position) {
  const char* table = nullptr;
  for (const StoredList& list : storedLists()) {
    if (collection == QLatin1String(list.name)) table = list.table;
  }
  if (!table) throw ArgumentError(QStringLiteral("Unknown record collection."));
  if (record.is_object()) {
    const auto id = record.find("id");
    // An id that is not a string, such as a number or null, falls through to the positional form.
    if (id != record.end() && id->is_string()) return QString::fromStdString(id->get<std::string>());
  }
  return QLatin1String(table) + QLatin1Char(':') + QString::number(position);
}

// The positions in `diff` index `after`, so the diff must have been made from these same two
// snapshots.
Json changedRecordEffects(const DashboardSnapshot& before, const DashboardSnapshot& after, const SnapshotDiff& diff) {
  Json effects = Json::array();
  for (const StoredList& list : storedLists()) {
    const QString name = QLatin1String(list.name);
    const qsizetype beforeSize = list.size(before);
    // The record's own earlier version: at its position when it is still
    // there, else found by its id through the snapshot's index. A record
    // known by position past the end of `before` is new.
    std::optional<QHash<QString, std::string>> beforeTexts;
    // Tries the cheapest source first: the same position, then the id index, then a table of the
    // whole list. The text "null" stands for no earlier version, which differs from the dump of
    // any record that serialises as an object.
    const auto textBefore = [&](const QString& id, qsizetype p) -> std::string {
      // A position alone proves nothing, so the record found there counts only if its id agrees
      // too. After a reshape positions are not compared at all.
      if (!diff.reshaped && p < beforeSize) {
        const Json was = list.json(before, p);
        if (storedRecordId(name, was, p) == id) return was.dump();
      }
      if (!list.ids) {
        if (!diff.reshaped) return std::string("null");
      } else {
        // The index answers only while ids are unique. With duplicates the first holder could
        // differ from the last one, which the table below keeps.
        const SnapshotIndex::Ids& ids = (before.index().*list.ids)();
        if (!ids.duplicates) {
          const auto at = ids.first(id);
          return at ? list.json(before, *at).dump() : std::string("null");
        }
      }
      // Repeated ids, or positions that no longer name the same records:
      // the last record of `before` with the id, as one table of all.
      if (!beforeTexts) {
        // Filled on first need and kept for the rest of this list, so `before` is serialised in
        // full at most once per list.
        beforeTexts.emplace();
        for (qsizetype q = 0; q < beforeSize; ++q) {
          const Json was = list.json(before, q);
          // Insert replaces an earlier entry: if positions 2 and 7 share an id, the text of 7
          // remains.
          beforeTexts->insert(storedRecordId(name, was, q), was.dump());
        }
      }
      return beforeTexts->value(id, std::string("null"));
    };
    for (const qsizetype p : diff.*list.changed) {
      ++writeWork().effectsVisited;
      Json record = list.json(after, p);
      const QString id = storedRecordId(name, record, p);
      // The diff only nominates candidates; one whose serialised text is unchanged gives no
      // effect. This comparison must come before the record is moved into the effect.
      if (textBefore(id, p) == record.dump()) continue;
      Json effect = Json::object();
      effect["collection"] = list.name;
      effect["recordId"] = id.toStdString();
      effect["record"] = std::move(record);
      effects.push_back(std::move(effect));
    }
  }
  // Map entries have no position, so the key itself finds both versions and serves as the record
  // id.
  for (const ChangedMap& map : changedMaps()) {
    const StringMap& was = (before.ledger().*map.map)();
    const StringMap& entries = (after.ledger().*map.map)();
    for (const QString& key : diff.*map.keys) {
      const QString value = entries.valueOr(key);
      if (was.value(key) == value) continue;
      Json effect = Json::object();
      effect["collection"] = map.name;
      effect["recordId"] = key.toStdString();
      effect["value"] = value.toStdString();
      effects.push_back(std::move(effect));
    }
  }
  return effects;
}

Json changedRecordEffects(const DashboardSnapshot& before, const DashboardSnapshot& after) {
  return changedRecordEffects(before, after, diffSnapshots(before, after));
}

}  // namespace carvelo
