#include "data/local/snapshot_mapper.h"

#include "core/models/errors.h"
#include "core/models/ledger_view.h"
#include "data/demo_snapshot_codec.h"
#include "data/local/local_database.h"

#include <QHash>

namespace carvelo {
namespace {

const Json& member(const Json& object, const char* name) { return object.at(name); }

// Adds an effect for every record of `after` whose compact text differs from
// the `before` record with the same record id (or that has none).
void addRecordEffects(const char* collection, const Json& before, const Json& after, Json& effects) {
  const QString name = QLatin1String(collection);
  QHash<QString, std::string> beforeTexts;
  qsizetype position = 0;
  for (const Json& record : before) {
    beforeTexts.insert(SnapshotMapper::recordId(name, record, position++), record.dump());
  }
  position = 0;
  for (const Json& record : after) {
    const QString id = SnapshotMapper::recordId(name, record, position++);
    const auto found = beforeTexts.constFind(id);
    const std::string beforeText = found == beforeTexts.cend() ? std::string("null") : *found;
    if (beforeText == record.dump()) continue;
    Json effect = Json::object();
    effect["collection"] = collection;
    effect["recordId"] = id.toStdString();
    effect["record"] = record;
    effects.push_back(std::move(effect));
  }
}

Json arrayOf(std::vector<Json> records) {
  Json array = Json::array();
  for (Json& record : records) array.push_back(std::move(record));
  return array;
}

// Records are put with their list position as the ordinal of a new row.
void putAll(LocalDatabase& database, const SnapshotMapper::Collection& collection, const Json& records) {
  const QString name = QLatin1String(collection.name);
  const QString table = QLatin1String(collection.table);
  qsizetype position = 0;
  for (const Json& record : records) {
    database.put(table, SnapshotMapper::recordId(name, record, position), record, position);
    ++position;
  }
}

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
  Json ledger = Json::object();
  for (const Collection& c : ledgerCollections()) {
    ledger[c.name] = arrayOf(database_.records(QLatin1String(c.table)));
  }
  sqlite::Statement entries =
      database_.connection().prepare("SELECT key,value FROM ledger_map WHERE kind=? ORDER BY key");
  for (const char* map : ledgerMaps()) {
    entries.reset();
    entries.bindUtf8(1, map);
    Json object = Json::object();
    // Keys are the table's primary key, so appending skips the linear
    // duplicate search of an ordered object.
    auto& members = object.get_ref<Json::object_t&>();
    while (entries.step()) members.emplace_back(entries.columnUtf8(0), entries.columnUtf8(1));
    ledger[map] = std::move(object);
  }

  Json snapshot = Json::object();
  snapshot["referenceDate"] = day.toIsoString().toStdString();
  snapshot["ledger"] = std::move(ledger);
  for (const Collection& c : documentCollections()) {
    snapshot[c.name] = arrayOf(database_.records(QLatin1String(c.table)));
  }
  Json document = Json::object();
  document["version"] = 2;
  document["snapshot"] = std::move(snapshot);
  return DemoSnapshotCodec::fromJson(document);
}

void SnapshotMapper::write(const DashboardSnapshot& snapshot) const {
  sqlite::Connection& connection = database_.connection();

  // A party id keeps the ledger kind it was first stored with; the identity
  // rows are written before the payments that name them.
  const LedgerView view(snapshot);
  sqlite::Statement storedKind = connection.prepare("SELECT kind FROM party_identity WHERE id=?");
  sqlite::Statement remember = connection.prepare("INSERT OR IGNORE INTO party_identity(id,kind) VALUES(?,?)");
  for (const PartyKind kind : {PartyKind::customer, PartyKind::supplier}) {
    const QString kindName = toName(kind);
    for (const Party& party : view.parties(kind)) {
      storedKind.reset();
      storedKind.bind(1, party.id);
      const bool otherKind = storedKind.step() && storedKind.columnText(0) != kindName;
      storedKind.reset();
      if (otherKind) throw StateError(QStringLiteral("Party identity cannot change ledger kind."));
      remember.reset();
      remember.bind(1, party.id).bind(2, kindName);
      remember.run();
    }
  }

  const Json document = DemoSnapshotCodec::toJson(snapshot);
  const Json& records = member(document, "snapshot");
  const Json& ledger = member(records, "ledger");
  for (const Collection& c : documentCollections()) putAll(database_, c, member(records, c.name));
  for (const Collection& c : ledgerCollections()) putAll(database_, c, member(ledger, c.name));

  sqlite::Statement setEntry = connection.prepare(
      "INSERT INTO ledger_map(kind,key,value) VALUES(?,?,?) "
      "ON CONFLICT(kind,key) DO UPDATE SET value=excluded.value");
  for (const char* map : ledgerMaps()) {
    for (const auto& [key, value] : member(ledger, map).items()) {
      setEntry.reset();
      setEntry.bindUtf8(1, map).bindUtf8(2, key).bindUtf8(3, value.get_ref<const std::string&>());
      setEntry.run();
    }
  }
}

Json SnapshotMapper::changedRecords(const DashboardSnapshot& before, const DashboardSnapshot& after) {
  const Json beforeDocument = DemoSnapshotCodec::toJson(before);
  const Json afterDocument = DemoSnapshotCodec::toJson(after);
  const Json& was = member(beforeDocument, "snapshot");
  const Json& now = member(afterDocument, "snapshot");
  const Json& wasLedger = member(was, "ledger");
  const Json& nowLedger = member(now, "ledger");

  Json effects = Json::array();
  for (const Collection& c : documentCollections()) {
    addRecordEffects(c.name, member(was, c.name), member(now, c.name), effects);
  }
  for (const Collection& c : ledgerCollections()) {
    addRecordEffects(c.name, member(wasLedger, c.name), member(nowLedger, c.name), effects);
  }
  for (const char* map : ledgerMaps()) {
    const Json& wasMap = member(wasLedger, map);
    for (const auto& [key, value] : member(nowLedger, map).items()) {
      const auto found = wasMap.find(key);
      if (found != wasMap.end() && *found == value) continue;
      Json effect = Json::object();
      effect["collection"] = map;
      effect["recordId"] = key;
      effect["value"] = value;
      effects.push_back(std::move(effect));
    }
  }
  return effects;
}

}  // namespace carvelo
