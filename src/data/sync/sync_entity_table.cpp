/*
 * Reads and writes rows of sync_entity through six statements prepared once, with an optional copy
 * of the rows in memory. A lookup tries the kept copies first and falls back to SQL; a change goes
 * to the copy, the table or both, depending on whether the row is kept and already written. Once
 * new rows are being held, writeHeldRows() or forgetRows() must run before the caller commits, or
 * those rows never reach the table.
 */
#include "data/sync/sync_entity_table.h"

#include "core/support/write_work.h"

namespace carvelo {

namespace {

// The order is a contract: first() reads these columns by position 0 to 7, and writeHeldRows()
// binds them as parameters 1 to 8.
constexpr const char* kColumns =
    "collection,local_id,global_id,local_version,accepted_version,accepted_record,server_index,ordinal";

std::optional<std::int64_t> optionalInteger(const sqlite::Statement& query, int column) {
  if (query.isNull(column)) return std::nullopt;
  return query.columnInt64(column);
}

void bindOptional(sqlite::Statement& statement, int index, std::optional<std::int64_t> value) {
  if (value) {
    statement.bindInt64(index, *value);
  } else {
    // An explicit NULL also matters to accept_, whose ifnull then keeps the stored server index.
    statement.bind(index, nullptr);
  }
}

// The condition is spliced into the SQL text, so pass only fixed text with two placeholders:
// first() binds the collection, then the id.
sqlite::Statement prepareSelect(sqlite::Connection& connection, const char* where) {
  return connection.prepare(
      QStringLiteral("SELECT %1 FROM sync_entity WHERE %2").arg(QLatin1String(kColumns), QLatin1String(where)));
}

}  // namespace

SyncEntityTable::SyncEntityTable(sqlite::Connection& connection)
    : byLocal_(prepareSelect(connection, "collection=? AND local_id=?")),
      byGlobal_(prepareSelect(connection, "collection=? AND global_id=?")),
      insert_(connection.prepare("INSERT INTO sync_entity(collection,local_id,global_id,ordinal) VALUES(?,?,?,?)")),
      insertWhole_(connection.prepare(
          QStringLiteral("INSERT INTO sync_entity(%1) VALUES(?,?,?,?,?,?,?,?)").arg(QLatin1String(kColumns)))),
      countChange_(
          connection.prepare("UPDATE sync_entity SET local_version=local_version+1 WHERE collection=? AND local_id=?")),
      accept_(connection.prepare("UPDATE sync_entity SET accepted_version=?,accepted_record=?,local_version=?,"
                                 "server_index=ifnull(?,server_index) WHERE collection=? AND local_id=?")) {}

std::optional<SyncEntity> SyncEntityTable::first(sqlite::Statement& query, const QString& collection,
                                                 const QString& id) {
  // Counts lookups that reach SQL, whether or not they find a row; one answered from a kept row is
  // not counted.
  ++writeWork().registryVisited;
  query.reset();
  query.bind(1, collection).bind(2, id);
  if (!query.step()) {
    query.reset();
    return std::nullopt;
  }
  SyncEntity row{
      .collection = query.columnText(0),
      .localId = query.columnText(1),
      .globalId = query.columnText(2),
      .localVersion = query.columnInt64(3),
      .acceptedVersion = query.columnInt64(4),
      .acceptedRecord = query.isNull(5) ? std::nullopt : std::optional<QString>(query.columnText(5)),
      .serverIndex = optionalInteger(query, 6),
      .ordinal = optionalInteger(query, 7),
  };
  query.reset();
  return row;
}

// The pointer leads into the vector, so it must not be used after remember() has appended another
// row.
SyncEntityTable::Kept* SyncEntityTable::remembered(const QString& collection, const QString& localId) {
  for (Kept& kept : remembered_) {
    if (kept.row.localId == localId && kept.row.collection == collection) return &kept;
  }
  return nullptr;
}

void SyncEntityTable::remember(const SyncEntity& row, bool held) {
  if (remembering_) remembered_.push_back(Kept{row, held});
}

void SyncEntityTable::forgetRows() {
  // Writing comes first because a held row exists nowhere but in remembered_. Remembering and
  // holding both stay switched on afterwards.
  writeHeldRows();
  remembered_.clear();
}

void SyncEntityTable::writeHeldRows() {
  for (Kept& kept : remembered_) {
    if (!kept.held) continue;
    const SyncEntity& row = kept.row;
    insertWhole_.reset();
    insertWhole_.bind(1, row.collection).bind(2, row.localId).bind(3, row.globalId);
    insertWhole_.bindInt64(4, row.localVersion).bindInt64(5, row.acceptedVersion).bind(6, row.acceptedRecord);
    bindOptional(insertWhole_, 7, row.serverIndex);
    bindOptional(insertWhole_, 8, row.ordinal);
    insertWhole_.run();
    // From here the row is an ordinary kept one: a second call skips it, and later changes go to
    // the table as well as to the copy.
    kept.held = false;
  }
}

std::optional<SyncEntity> SyncEntityTable::byLocal(const QString& collection, const QString& localId) {
  if (const Kept* kept = remembered(collection, localId)) return kept->row;
  std::optional<SyncEntity> row = first(byLocal_, collection, localId);
  // Only a found row is kept, so asking again for a missing one runs the query again.
  if (row) remember(*row);
  return row;
}

std::optional<SyncEntity> SyncEntityTable::byGlobal(const QString& collection, const QString& globalId) {
  for (const Kept& kept : remembered_) {
    if (kept.row.globalId == globalId && kept.row.collection == collection) return kept.row;
  }
  std::optional<SyncEntity> row = first(byGlobal_, collection, globalId);
  if (row) remember(*row);
  return row;
}

void SyncEntityTable::insert(const QString& collection, const QString& localId, const QString& globalId,
                             std::optional<std::int64_t> ordinal) {
  const SyncEntity row{.collection = collection, .localId = localId, .globalId = globalId, .ordinal = ordinal};
  if (holding_) {
    remember(row, true);
    return;
  }
  insert_.reset();
  insert_.bind(1, collection).bind(2, localId).bind(3, globalId);
  bindOptional(insert_, 4, ordinal);
  insert_.run();
  remember(row);
}

void SyncEntityTable::countLocalChange(const QString& collection, const QString& localId) {
  Kept* kept = remembered(collection, localId);
  // A held row is not in the table yet, so an UPDATE would match nothing; counting in the copy is
  // enough. A new row held at version 0 and changed twice is later inserted with local_version 2.
  if (!kept || !kept->held) {
    countChange_.reset();
    countChange_.bind(1, collection).bind(2, localId);
    countChange_.run();
  }
  if (kept) ++kept->row.localVersion;
}

void SyncEntityTable::storeAcceptance(const SyncEntity& accepted) {
  Kept* kept = remembered(accepted.collection, accepted.localId);
  if (!kept || !kept->held) {
    accept_.reset();
    accept_.bindInt64(1, accepted.acceptedVersion).bind(2, accepted.acceptedRecord).bindInt64(3, accepted.localVersion);
    bindOptional(accept_, 4, accepted.serverIndex);
    accept_.bind(5, accepted.collection).bind(6, accepted.localId);
    accept_.run();
  }
  if (kept) {
    SyncEntity* row = &kept->row;
    row->acceptedVersion = accepted.acceptedVersion;
    row->acceptedRecord = accepted.acceptedRecord;
    row->localVersion = accepted.localVersion;
    // Mirrors the ifnull in accept_: with 7 stored and no index given, both the table and the copy
    // stay at 7.
    if (accepted.serverIndex) row->serverIndex = accepted.serverIndex;
  }
}

}  // namespace carvelo
