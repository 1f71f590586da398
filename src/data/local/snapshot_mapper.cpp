#include "data/local/snapshot_mapper.h"

#include "core/queries/ledger_view.h"
#include "core/support/errors.h"
#include "core/support/write_work.h"
#include "data/demo_snapshot_codec.h"
#include "data/local/local_database.h"
#include "data/local/stored_row_stream.h"
#include "data/snapshot_record_reader.h"

#include <QHash>
#include <QUuid>

#include <optional>
#include <string>

namespace carvelo {
namespace {

// One record list as the tables store it: its rows' JSON, and the positions
// of a diff that belong to it.
struct StoredList {
  using IdIndex = const SnapshotIndex::Ids& (SnapshotIndex::*)() const;

  const char* name;
  const char* table;
  qsizetype (*size)(const DashboardSnapshot&);
  Json (*jsonAt)(const DashboardSnapshot&, qsizetype);
  SnapshotDiff::Positions SnapshotDiff::*changed;
  // The snapshot's index of the records' ids; null for records known by position.
  IdIndex ids = nullptr;

  Json json(const DashboardSnapshot& s, qsizetype p) const {
    ++writeWork().serialised;
    return jsonAt(s, p);
  }
};

template <typename Record, const PersistentList<Record>& (DashboardSnapshot::*list)() const, Json (*toJson)(const Record&)>
StoredList documentList(const char* name, const char* table, SnapshotDiff::Positions SnapshotDiff::*changed,
                        StoredList::IdIndex ids = nullptr) {
  return {name, table, [](const DashboardSnapshot& s) { return (s.*list)().size(); },
          [](const DashboardSnapshot& s, qsizetype p) { return toJson((s.*list)().at(p)); }, changed, ids};
}

template <typename Record, const PersistentList<Record>& (BusinessLedger::*list)() const>
StoredList ledgerList(const char* name, const char* table, SnapshotDiff::Positions SnapshotDiff::*changed,
                      StoredList::IdIndex ids) {
  return {name, table, [](const DashboardSnapshot& s) { return (s.ledger().*list)().size(); },
          [](const DashboardSnapshot& s, qsizetype p) { return (s.ledger().*list)().at(p).toJson(); }, changed,
          ids};
}

// In the order of documentCollections() then ledgerCollections().
const std::array<StoredList, 15>& storedLists() {
  using C = DemoSnapshotCodec;
  using D = DashboardSnapshot;
  using L = BusinessLedger;
  using I = SnapshotIndex;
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
      documentList<PurchaseLine, &D::purchaseLines, &C::purchaseLineToJson>("purchaseLines", "purchase_line",
                                                                             &SnapshotDiff::purchaseLines,
                                                                             &I::purchaseLineIds),
      documentList<CashReceipt, &D::receipts, &C::receiptToJson>("receipts", "receipt", &SnapshotDiff::receipts),
      documentList<Expense, &D::expenses, &C::expenseToJson>("expenses", "expense", &SnapshotDiff::expenses),
      documentList<OpeningBalance, &D::openingBalances, &C::openingBalanceToJson>("openingBalances", "opening_stock",
                                                                                  &SnapshotDiff::openingBalances),
      documentList<StockMovement, &D::stockMovements, &C::movementToJson>("stockMovements", "movement",
                                                                          &SnapshotDiff::stockMovements,
                                                                          &I::movementIds),
      ledgerList<Party, &L::parties>("parties", "party", &SnapshotDiff::parties, &I::partyIds),
      ledgerList<LedgerPayment, &L::payments>("payments", "payment", &SnapshotDiff::payments, &I::paymentIds),
      ledgerList<LedgerReturn, &L::returns>("returns", "return_record", &SnapshotDiff::returns, &I::returnIds),
      ledgerList<ExpenseReversal, &L::reversals>("reversals", "expense_reversal", &SnapshotDiff::reversals,
                                                 &I::reversalIds),
  }};
  return lists;
}

struct ChangedMap {
  const char* name;
  std::vector<QString> SnapshotDiff::*keys;
  const StringMap& (BusinessLedger::*map)() const;
};

// In the order of ledgerMaps().
const std::array<ChangedMap, 5>& changedMaps() {
  static const std::array<ChangedMap, 5> maps{{
      {"saleCustomers", &SnapshotDiff::saleCustomers, &BusinessLedger::saleCustomers},
      {"expenseLabels", &SnapshotDiff::expenseLabels, &BusinessLedger::expenseLabels},
      {"settings", &SnapshotDiff::settings, &BusinessLedger::settings},
      {"reminderStatuses", &SnapshotDiff::reminderStatuses, &BusinessLedger::reminderStatuses},
      {"commands", &SnapshotDiff::commands, &BusinessLedger::commands},
  }};
  return maps;
}

// A party id keeps the ledger kind it was first stored with; the identity
// rows are written before the payments that name them.
void rememberPartyKinds(sqlite::Connection& connection, const std::vector<std::pair<QString, PartyKind>>& parties) {
  sqlite::Statement storedKind = connection.prepare("SELECT kind FROM party_identity WHERE id=?");
  sqlite::Statement remember = connection.prepare("INSERT OR IGNORE INTO party_identity(id,kind) VALUES(?,?)");
  for (const auto& [id, kind] : parties) {
    const QString kindName = toName(kind);
    storedKind.reset();
    storedKind.bind(1, id);
    const bool otherKind = storedKind.step() && storedKind.columnText(0) != kindName;
    storedKind.reset();
    if (otherKind) throw StateError(QStringLiteral("Party identity cannot change ledger kind."));
    remember.reset();
    remember.bind(1, id).bind(2, kindName);
    remember.run();
  }
}

void setMapEntry(sqlite::Statement& setEntry, const char* map, const std::string& key, const std::string& value) {
  setEntry.reset();
  setEntry.bindUtf8(1, map).bindUtf8(2, key).bindUtf8(3, value);
  setEntry.run();
}

const char* kSetMapEntry =
    "INSERT INTO ledger_map(kind,key,value) VALUES(?,?,?) ON CONFLICT(kind,key) DO UPDATE SET value=excluded.value";

}  // namespace

const std::array<SnapshotMapper::Collection, 11>& SnapshotMapper::documentCollections() {
  static const std::array<Collection, 11> collections{{
      {"suppliers", "supplier"},
      {"medicines", "medicine"},
      {"batches", "batch"},
      {"sales", "sale"},
      {"purchases", "purchase"},
      {"saleLines", "sale_line"},
      {"purchaseLines", "purchase_line"},
      {"receipts", "receipt"},
      {"expenses", "expense"},
      {"openingBalances", "opening_stock"},
      {"stockMovements", "movement"},
  }};
  return collections;
}

const std::array<SnapshotMapper::Collection, 4>& SnapshotMapper::ledgerCollections() {
  static const std::array<Collection, 4> collections{{
      {"parties", "party"},
      {"payments", "payment"},
      {"returns", "return_record"},
      {"reversals", "expense_reversal"},
  }};
  return collections;
}

const std::array<const char*, 5>& SnapshotMapper::ledgerMaps() {
  static const std::array<const char*, 5> maps{
      "saleCustomers", "expenseLabels", "settings", "reminderStatuses", "commands"};
  return maps;
}

QString SnapshotMapper::recordId(const QString& collection, const Json& record, qsizetype position) {
  const char* table = nullptr;
  for (const Collection& c : documentCollections()) {
    if (collection == QLatin1String(c.name)) table = c.table;
  }
  for (const Collection& c : ledgerCollections()) {
    if (collection == QLatin1String(c.name)) table = c.table;
  }
  if (!table) throw ArgumentError(QStringLiteral("Unknown record collection."));
  if (record.is_object()) {
    const auto id = record.find("id");
    if (id != record.end() && id->is_string()) return QString::fromStdString(id->get<std::string>());
  }
  return QLatin1String(table) + QLatin1Char(':') + QString::number(position);
}

SnapshotPtr SnapshotMapper::read(const DateTime& day) const {
  // Rows are stored in list order, so they are read as stored; sorting every
  // body of a long table would spill to temporary files. A file whose rows
  // were stored otherwise is read again with each table sorted.
  try {
    return read(day, true);
  } catch (const StoredRowStream::OutOfOrder&) {
    return read(day, false);
  }
}

SnapshotPtr SnapshotMapper::read(const DateTime& day, bool inStoredOrder) const {
  // Row by row into the records: no text of the whole history and no tree
  // is ever held, and the reader refuses exactly what the document read would.
  SnapshotRecordReader reader(day);
  std::vector<StoredTable> ledgerTables;
  for (const Collection& c : ledgerCollections()) ledgerTables.push_back({c.name, c.table});
  // The order in which a document's lists are read. The two longest
  // histories and the ledger maps are decoded side by side with the rest.
  static const std::vector<StoredTable> documentOrder{
      {"suppliers", "supplier"},   {"medicines", "medicine"},         {"batches", "batch"},
      {"sales", "sale"},           {"receipts", "receipt"},           {"purchases", "purchase"},
      {"expenses", "expense"},     {"saleLines", "sale_line", 1},     {"purchaseLines", "purchase_line"},
      {"stockMovements", "movement", 2}, {"openingBalances", "opening_stock"},
  };
  std::vector<StoredMap> maps;
  for (const char* map : ledgerMaps()) maps.push_back({map, 3});
  static_assert(SnapshotRecordReader::kLanes == 4);
  StoredRowStream::read(
      database_.connection(), ledgerTables, maps, documentOrder, inStoredOrder,
      [&reader](int lane, const char* collection, std::string_view body) {
        reader.addLaneRecord(lane, collection, body);
      },
      [&reader](int lane, const char* map, std::string_view key, std::string_view value) {
        reader.addLaneMapEntry(lane, map, key, value);
      },
      [&reader] { reader.startDocuments(); });
  return reader.finish();
}

void SnapshotMapper::write(const DashboardSnapshot& snapshot) const {
  // Whoever stores records this way changes the file under any snapshot a
  // process keeps of it.
  database_.setMetadata(QString::fromLatin1(kRevisionKey), QUuid::createUuid().toString(QUuid::WithoutBraces));
  write(snapshot, wholeSnapshotDiff(snapshot));
}

void SnapshotMapper::write(const DashboardSnapshot& after, const SnapshotDiff& diff) const {
  sqlite::Connection& connection = database_.connection();
  // The parties this write can have added: registered ones, the suppliers,
  // and the customer each changed sale names (registered or derived).
  std::vector<std::pair<QString, PartyKind>> parties;
  const LedgerView view(after);
  for (const qsizetype p : diff.sales) {
    const Sale& sale = after.sales().at(p);
    if (view.asOf(sale.date)) parties.emplace_back(view.customerId(sale), PartyKind::customer);
  }
  for (const qsizetype p : diff.suppliers) parties.emplace_back(after.suppliers().at(p).id, PartyKind::supplier);
  for (const qsizetype p : diff.parties) {
    const Party& party = after.ledger().parties().at(p);
    parties.emplace_back(party.id, party.kind);
  }
  rememberPartyKinds(connection, parties);

  for (const StoredList& list : storedLists()) {
    const auto& changed = diff.*list.changed;
    if (changed.empty()) continue;
    const QString name = QLatin1String(list.name);
    LocalDatabase::RecordWriter writer(database_, QLatin1String(list.table));
    for (const qsizetype p : changed) {
      const Json record = list.json(after, p);
      writer.put(recordId(name, record, p), record, p);
    }
  }
  sqlite::Statement setEntry = connection.prepare(kSetMapEntry);
  for (const ChangedMap& map : changedMaps()) {
    const StringMap& entries = (after.ledger().*map.map)();
    for (const QString& key : diff.*map.keys) {
      setMapEntry(setEntry, map.name, key.toStdString(), entries.valueOr(key).toStdString());
    }
  }
}

Json SnapshotMapper::changedRecords(const DashboardSnapshot& before, const DashboardSnapshot& after) {
  return changedRecords(before, after, diffSnapshots(before, after));
}

}  // namespace carvelo

namespace carvelo {

void SnapshotMapper::checkChangedRecords(const DashboardSnapshot& after, const SnapshotDiff& diff) {
  for (const StoredList& list : storedLists()) {
    for (const qsizetype p : diff.*list.changed) checkStoredRecord(list.name, list.json(after, p).dump(), p);
  }
}

Json SnapshotMapper::changedRecords(const DashboardSnapshot& before, const DashboardSnapshot& after,
                                    const SnapshotDiff& diff) {
  Json effects = Json::array();
  for (const StoredList& list : storedLists()) {
    const QString name = QLatin1String(list.name);
    const qsizetype beforeSize = list.size(before);
    // The record's own earlier version: at its position when it is still
    // there, else found by its id through the snapshot's index. A record
    // known by position past the end of `before` is new.
    std::optional<QHash<QString, std::string>> beforeTexts;
    const auto textBefore = [&](const QString& id, qsizetype p) -> std::string {
      if (!diff.reshaped && p < beforeSize) {
        const Json was = list.json(before, p);
        if (recordId(name, was, p) == id) return was.dump();
      }
      if (!list.ids) {
        if (!diff.reshaped) return std::string("null");
      } else {
        const SnapshotIndex::Ids& ids = (before.index().*list.ids)();
        if (!ids.duplicates) {
          const auto at = ids.first(id);
          return at ? list.json(before, *at).dump() : std::string("null");
        }
      }
      // Repeated ids, or positions that no longer name the same records:
      // the last record of `before` with the id, as one table of all.
      if (!beforeTexts) {
        beforeTexts.emplace();
        for (qsizetype q = 0; q < beforeSize; ++q) {
          const Json was = list.json(before, q);
          beforeTexts->insert(recordId(name, was, q), was.dump());
        }
      }
      return beforeTexts->value(id, std::string("null"));
    };
    for (const qsizetype p : diff.*list.changed) {
      ++writeWork().effectsVisited;
      Json record = list.json(after, p);
      const QString id = recordId(name, record, p);
      if (textBefore(id, p) == record.dump()) continue;
      Json effect = Json::object();
      effect["collection"] = list.name;
      effect["recordId"] = id.toStdString();
      effect["record"] = std::move(record);
      effects.push_back(std::move(effect));
    }
  }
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

}  // namespace carvelo
