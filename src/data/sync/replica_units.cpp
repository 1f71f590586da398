/*
 * Reads and writes single units of the hosted ledger in the replica's tables. A unit is either a
 * ledger-map entry, kept as one text value under its kind and key, or a record, kept as a JSON
 * body with an ordinal in the table of its collection. Writes check party kinds first, skip
 * records that would not change, and note what they stored in the caller's WrittenRows, which has
 * to match the rows really written. No transaction is opened here, so a caller that needs several
 * units to land together must hold one.
 */
#include "data/sync/replica_units.h"

#include "core/support/errors.h"
#include "data/local/local_database.h"
#include "data/local/written_rows.h"
#include "data/sync/ledger_review_required.h"
#include "ledger_wire/collections.h"
#include "ledger_wire/derived_customer_id.h"
#include "ledger_wire/ledger_day.h"
#include "ledger_wire/record_comparison.h"

#include <string>

namespace carvelo {

namespace {

// Table names go into the SQL text, where they cannot be bound as parameters, so a collection that
// maps to no table is refused before any statement is built.
QString recordTable(const wire::WriteUnit& unit) {
  const std::optional<QString> table = wire::recordTableOf(unit.collection);
  if (!table) throw ArgumentError(QStringLiteral("Unknown record collection."));
  return *table;
}

struct StoredBody {
  std::int64_t ordinal;
  Json body;
};

std::optional<StoredBody> storedRow(LocalDatabase& database, const QString& table, const QString& id) {
  sqlite::Statement read =
      database.connection().prepare(QStringLiteral("SELECT ordinal, body FROM %1 WHERE id=?").arg(table));
  read.bind(1, id);
  if (!read.step()) return std::nullopt;
  return StoredBody{read.columnInt64(0), parseJson(read.columnText(1).toStdString())};
}

std::optional<QString> partyKind(LocalDatabase& database, const QString& id) {
  sqlite::Statement read = database.connection().prepare("SELECT kind FROM party_identity WHERE id=?");
  read.bind(1, id);
  if (!read.step()) return std::nullopt;
  return read.columnText(0);
}

// The first kind stored for an id stays: with OR IGNORE a later insert for the same id changes
// nothing.
void rememberPartyKind(LocalDatabase& database, const QString& id, const QString& kind) {
  database.connection()
      .prepare("INSERT OR IGNORE INTO party_identity(id, kind) VALUES(?, ?)")
      .bind(1, id)
      .bind(2, kind)
      .run();
}

// Anything but a string becomes an empty text, so a party without a kind is compared and
// remembered with an empty one.
QString unitText(const Json& value) {
  return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

// The unit's record with the members the stored body had kept in their
// stored order, new ones after them; members only the stored body had go.
Json mergedBody(const Json& stored, const Json& record) {
  // A stored body with a, b, c and a record with a, c, d give a, c, d, each with the record's
  // value: the first loop keeps a and c and drops b, the second appends d.
  Json body = Json::object();
  for (auto it = stored.begin(); it != stored.end(); ++it) {
    const auto found = record.find(it.key());
    if (found != record.end()) body[it.key()] = *found;
  }
  for (auto it = record.begin(); it != record.end(); ++it) {
    if (!body.contains(it.key())) body[it.key()] = it.value();
  }
  return body;
}

void writeMapEntry(LocalDatabase& database, const wire::WriteUnit& unit, WrittenRows& written) {
  const QString value = unitText(unit.value);
  if (unit.collection == wire::kSaleCustomers) {
    // The value is the customer's party id. An id without a known kind is claimed as a customer,
    // so a later party record that calls it a supplier is refused by writeUnit.
    const std::optional<QString> kind = partyKind(database, value);
    if (kind && *kind != QLatin1String("customer")) {
      throw LedgerReviewRequired::because(QStringLiteral("Sale customer identity belongs to a supplier."));
    }
    if (!kind) rememberPartyKind(database, value, QStringLiteral("customer"));
  }
  database.connection()
      .prepare(
          "INSERT INTO ledger_map(kind, key, value) VALUES(?, ?, ?) "
          "ON CONFLICT(kind, key) DO UPDATE SET value=excluded.value")
      .bind(1, unit.collection)
      .bind(2, unit.key)
      .bind(3, value)
      .run();
  // Noted even when the value was already the same, unlike a record, which is noted only when its
  // body changes.
  written.noteMapEntry(unit.collection, unit.key);
}

}  // namespace

void reserveDerivedCustomers(LedgerReplicaRegistry& registry, const std::vector<wire::LedgerEffect>& effects) {
  const QString parties = wire::kParties.toString();
  for (const wire::LedgerEffect& effect : effects) {
    // Only sales can name a derived customer; one that is already registered keeps its row and
    // local id.
    if (effect.collection != wire::kSales) continue;
    const std::optional<QString> customer = wire::derivedSaleCustomerId(effect.record);
    if (customer && !registry.byGlobal(parties, *customer)) registry.ensureIncoming(parties, *customer);
  }
}

std::optional<Json> storedUnit(LocalDatabase& database, const wire::WriteUnit& unit) {
  if (unit.isLedgerMapEntry()) {
    sqlite::Statement read = database.connection().prepare("SELECT value FROM ledger_map WHERE kind=? AND key=?");
    read.bind(1, unit.collection).bind(2, unit.key);
    if (!read.step()) return std::nullopt;
    // Wrapped as a JSON string so that a map entry and a record body can be compared in the same
    // way.
    return Json(read.columnText(0).toStdString());
  }
  const std::optional<StoredBody> row = storedRow(database, recordTable(unit), unit.key);
  if (!row) return std::nullopt;
  return wire::canonicalLocal(row->body);
}

void writeUnit(LocalDatabase& database, LedgerReplicaRegistry& registry, const wire::WriteUnit& unit,
               WrittenRows& written) {
  if (unit.isLedgerMapEntry()) {
    writeMapEntry(database, unit, written);
    return;
  }
  const QString table = recordTable(unit);
  // The kind is checked and remembered before the comparison below, so it is recorded even when
  // the stored body turns out equal and nothing else is written.
  if (unit.collection == wire::kParties) {
    const QString kind = unitText(unit.value.value("kind", Json()));
    const std::optional<QString> stored = partyKind(database, unit.key);
    if (stored && *stored != kind) throw LedgerReviewRequired::because(QStringLiteral("Party kind cannot change."));
    if (!stored) rememberPartyKind(database, unit.key, kind);
  }
  const std::optional<StoredBody> stored = storedRow(database, table, unit.key);
  // Returning before noteRecord keeps an unchanged record out of the rows to be read back.
  if (stored && wire::equalJson(stored->body, unit.value)) return;
  std::int64_t ordinal = 0;
  if (stored) {
    ordinal = stored->ordinal;
  } else {
    // A registry row may exist without an ordinal, and collections outside the wire are not looked
    // up at all; both cases fall through to the position after the last row.
    std::optional<std::int64_t> registered;
    if (wire::isWireCollection(unit.collection)) {
      if (const std::optional<SyncEntity> row = registry.entity(unit.collection, unit.key)) registered = row->ordinal;
    }
    ordinal = registered ? *registered : nextStoredOrdinal(database, table);
  }
  if (stored) {
    // The old ordinal is reused, so an update never moves a record in its list.
    database.put(table, unit.key, mergedBody(stored->body, unit.value), ordinal, &stored->body);
  } else {
    database.put(table, unit.key, unit.value, ordinal, nullptr);
  }
  written.noteRecord(table, unit.key);
}

std::int64_t nextStoredOrdinal(LocalDatabase& database, const QString& table) {
  sqlite::Statement read =
      database.connection().prepare(QStringLiteral("SELECT ordinal FROM %1 ORDER BY rowid DESC LIMIT 1").arg(table));
  // With a last ordinal of 7 the next is 8; an empty table or a null ordinal starts at 0. The row
  // is picked by rowid, so the result is right only while rows are inserted in rising ordinal
  // order.
  if (!read.step() || read.isNull(0)) return 0;
  return read.columnInt64(0) + 1;
}

DateTime entryReferenceDay(LocalDatabase& database, const Json& entry) {
  const Json& payload = entry.at("operation").at("payload");
  const auto businessDate = payload.find("businessDate");
  // A null business date counts as absent and falls back to the stored day. A stored day that does
  // not parse ends in the same FormatError as a missing one.
  if (businessDate != payload.end() && !businessDate->is_null()) return wire::ledgerDay(*businessDate);
  if (const std::optional<QString> stored = database.metadata(QStringLiteral("referenceDate"))) {
    if (const std::optional<DateTime> day = DateTime::parseIso(*stored)) return *day;
  }
  throw FormatError(QStringLiteral("Missing journal business day/reference date."));
}

}  // namespace carvelo
