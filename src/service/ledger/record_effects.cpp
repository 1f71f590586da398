/*
 * Lists what changed between two snapshots as JSON effects in local form. `lists` and `kMaps` are
 * tables that tie a collection name to its member of the diff and to its accessor, so
 * `localRecordEffects` is two loops with no case per collection. A list effect carries the full
 * record after the change, a map effect only the value. Effects come out in table order, lists
 * first, and a collection without a row in either table yields none.
 */
#include "service/ledger/record_effects.h"

#include "data/demo_snapshot_codec.h"
#include "data/snapshot_diff.h"
#include "ledger_wire/collections.h"

#include <functional>

namespace carvelo::service {
namespace {

using C = DemoSnapshotCodec;

// `changed` picks the diff's positions for this list; `record` reads the record at such a position
// and turns it into JSON.
struct ListEffects {
  const char* name;
  SnapshotDiff::Positions SnapshotDiff::*changed;
  std::function<Json(const DashboardSnapshot&, qsizetype)> record;
};

// For lists the snapshot holds itself, whose records a codec function turns into JSON;
// `ledgerRecord` serves the lists inside the ledger, whose records have their own `toJson`.
template <typename Record>
std::function<Json(const DashboardSnapshot&, qsizetype)> documentRecord(
    const PersistentList<Record>& (DashboardSnapshot::*list)() const, Json (*toJson)(const Record&)) {
  return [list, toJson](const DashboardSnapshot& s, qsizetype p) { return toJson((s.*list)().at(p)); };
}

template <typename Record>
std::function<Json(const DashboardSnapshot&, qsizetype)> ledgerRecord(
    const PersistentList<Record>& (BusinessLedger::*list)() const) {
  return [list](const DashboardSnapshot& s, qsizetype p) { return (s.ledger().*list)().at(p).toJson(); };
}

const std::vector<ListEffects>& lists() {
  using D = DashboardSnapshot;
  using L = BusinessLedger;
  // Built on the first call and kept, so the `std::function` objects are not made again for each
  // diff.
  static const std::vector<ListEffects> all = {
      {"suppliers", &SnapshotDiff::suppliers, documentRecord(&D::suppliers, &C::supplierToJson)},
      {"medicines", &SnapshotDiff::medicines, documentRecord(&D::medicines, &C::medicineToJson)},
      {"batches", &SnapshotDiff::batches, documentRecord(&D::batches, &C::batchToJson)},
      {"sales", &SnapshotDiff::sales, documentRecord(&D::sales, &C::saleToJson)},
      {"purchases", &SnapshotDiff::purchases, documentRecord(&D::purchases, &C::purchaseToJson)},
      {"saleLines", &SnapshotDiff::saleLines, documentRecord(&D::saleLines, &C::saleLineToJson)},
      {"purchaseLines", &SnapshotDiff::purchaseLines, documentRecord(&D::purchaseLines, &C::purchaseLineToJson)},
      {"receipts", &SnapshotDiff::receipts, documentRecord(&D::receipts, &C::receiptToJson)},
      {"expenses", &SnapshotDiff::expenses, documentRecord(&D::expenses, &C::expenseToJson)},
      {"openingBalances", &SnapshotDiff::openingBalances,
       documentRecord(&D::openingBalances, &C::openingBalanceToJson)},
      {"stockMovements", &SnapshotDiff::stockMovements, documentRecord(&D::stockMovements, &C::movementToJson)},
      {"parties", &SnapshotDiff::parties, ledgerRecord(&L::parties)},
      {"payments", &SnapshotDiff::payments, ledgerRecord(&L::payments)},
      {"returns", &SnapshotDiff::returns, ledgerRecord(&L::returns)},
      {"reversals", &SnapshotDiff::reversals, ledgerRecord(&L::reversals)},
  };
  return all;
}

struct MapEffects {
  const char* name;
  std::vector<QString> SnapshotDiff::*keys;
  const StringMap& (BusinessLedger::*map)() const;
};

// Plain member pointers are enough here, as the maps share one type, so the table can be a
// constant.
constexpr MapEffects kMaps[] = {
    {"saleCustomers", &SnapshotDiff::saleCustomers, &BusinessLedger::saleCustomers},
    {"expenseLabels", &SnapshotDiff::expenseLabels, &BusinessLedger::expenseLabels},
    {"settings", &SnapshotDiff::settings, &BusinessLedger::settings},
    {"reminderStatuses", &SnapshotDiff::reminderStatuses, &BusinessLedger::reminderStatuses},
    {"commands", &SnapshotDiff::commands, &BusinessLedger::commands},
};

}  // namespace

Json localRecordEffects(const DashboardSnapshot& before, const DashboardSnapshot& after) {
  const SnapshotDiff diff = diffSnapshots(before, after);
  Json effects = Json::array();
  for (const ListEffects& list : lists()) {
    const std::optional<QString> table = wire::positionalTableOf(QString::fromLatin1(list.name));
    for (const qsizetype p : diff.*list.changed) {
      // The positions index the list after the change, so the record is read from `after`.
      Json record = list.record(after, p);
      Json effect = Json::object();
      effect["collection"] = list.name;
      // A positional table has its ids made from the table and the position; other records name
      // themselves by `id`. That must be read before the next line moves the record away.
      effect["recordId"] = table ? toStd(wire::positionalLocalId(*table, p)) : record.at("id").get<std::string>();
      effect["record"] = std::move(record);
      effects.push_back(std::move(effect));
    }
  }
  for (const MapEffects& map : kMaps) {
    const StringMap& was = (before.ledger().*map.map)();
    const StringMap& entries = (after.ledger().*map.map)();
    for (const QString& key : diff.*map.keys) {
      const QString value = entries.valueOr(key);
      // Drops a key the diff names but whose value is the same on both sides.
      if (was.value(key) == value) continue;
      Json effect = Json::object();
      effect["collection"] = map.name;
      effect["recordId"] = toStd(key);
      effect["value"] = toStd(value);
      effects.push_back(std::move(effect));
    }
  }
  return effects;
}

}  // namespace carvelo::service
