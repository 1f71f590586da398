/*
 * Answers lookups about the local replica from two sources: global ids and expense indices come
 * from the registry, record bodies and ledger-map values from SQL on the database's connection.
 * Each call reads afresh, with no results cached here. A missing row is an empty optional, except
 * in globalId, which throws.
 */
#include "support/replica_ledger_view.h"

#include "core/support/errors.h"
#include "data/local/local_database.h"
#include "ledger_wire/collections.h"

namespace carvelo {

QString ReplicaLedgerView::globalId(QStringView collection, const QString& localId) const {
  const std::optional<SyncEntity> row = registry_.entity(collection.toString(), localId);
  if (!row) throw StateError(QStringLiteral("No global id for ") + collection.toString() + u'/' + localId + u'.');
  return row->globalId;
}

// Empty both when the registry has no row for the expense and when the row has no server index
// yet.
std::optional<std::int64_t> ReplicaLedgerView::expenseIndex(const QString& localId) const {
  const std::optional<SyncEntity> row = registry_.entity(wire::kExpenses.toString(), localId);
  return row ? row->serverIndex : std::nullopt;
}

std::optional<Json> ReplicaLedgerView::storedRecord(QStringView collection, const QString& localId) const {
  const std::optional<QString> table = wire::recordTableOf(collection);
  if (!table) return std::nullopt;
  // SQL cannot bind a table name as a parameter, so the name recordTableOf gave is written into
  // the text; the id is still bound.
  sqlite::Statement read = database_.connection().prepare(QStringLiteral("SELECT body FROM %1 WHERE id=?").arg(*table));
  read.bind(1, localId);
  if (!read.step()) return std::nullopt;
  return parseJson(read.columnText(0).toStdString());
}

std::optional<QString> ReplicaLedgerView::ledgerMapValue(QStringView kind, const QString& key) const {
  sqlite::Statement read = database_.connection().prepare("SELECT value FROM ledger_map WHERE kind=? AND key=?");
  read.bind(1, kind.toString()).bind(2, key);
  if (!read.step()) return std::nullopt;
  return read.columnText(0);
}

StringMap ReplicaLedgerView::settings() const {
  // The rowid order makes the sequence of inserts into the map repeatable.
  sqlite::Statement read =
      database_.connection().prepare("SELECT key, value FROM ledger_map WHERE kind='settings' ORDER BY rowid");
  StringMap settings;
  while (read.step()) settings.insert(read.columnText(0), read.columnText(1));
  return settings;
}

}  // namespace carvelo
