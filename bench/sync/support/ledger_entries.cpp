/*
 * Builds the accepted entry that echoes a journalled write back to the replica that made it. The
 * caller takes the write from lastJournalledOperation and hands it to stageOwnEcho, which turns
 * the journalled effects into wire effects, wraps them in an entry and stores that entry's
 * operation in wire_outbox. The functions share no state beyond the LocalDatabase passed in, and
 * none of them opens a transaction, so the caller decides what commits together. The write must
 * already be journalled, and its records registered if their real versions are to appear in the
 * echo.
 */
#include "sync/support/ledger_entries.h"

#include "data/local/sqlite.h"
#include "data/sync/sqlite_replica_registry.h"
#include "ledger_wire/collections.h"
#include "support/replica_ledger_view.h"

namespace carvelo::bench {

namespace {

// The replica's view, with the index the service gives an expense it accepts.
class EchoView : public ReplicaLedgerView {
 public:
  explicit EchoView(LocalDatabase& database) : ReplicaLedgerView(database), registry_(database) {}

  // The base view's answer wins. Otherwise the expense's ordinal in the registry stands in, and
  // the result stays empty when the registry has no such row.
  std::optional<std::int64_t> expenseIndex(const QString& localId) const override {
    if (const std::optional<std::int64_t> index = ReplicaLedgerView::expenseIndex(localId)) return index;
    const std::optional<SyncEntity> row = registry_.entity(wire::kExpenses.toString(), localId);
    return row ? row->ordinal : std::nullopt;
  }

 private:
  // Mutable lets the const override above query the registry.
  mutable SqliteReplicaRegistry registry_;
};

}  // namespace

// The cursor doubles as the seq of both the entry and its operation. Type, dates and uid are
// fixed, so two entries differ only by cursor, ids and effects.
Json acceptedEntry(std::int64_t cursor, const QString& operationId, const QString& deviceId, Json effects) {
  const std::string id = operationId.toStdString();
  return {{"operationId", id},
          {"cursor", cursor},
          {"status", "accepted"},
          {"operation",
           {{"operationId", id},
            {"seq", cursor},
            {"type", "ledger.commit.v2"},
            {"payload",
             {{"contractVersion", 2},
              {"commandType", "sale.confirm"},
              {"occurredAt", "2026-03-01T10:00:00.000Z"},
              {"businessDate", "2026-03-01"}}}}},
          {"seq", cursor},
          {"deviceId", deviceId.toStdString()},
          {"uid", "bench-user"},
          {"conflictCode", nullptr},
          {"reviewRequired", false},
          {"acceptance",
           {{"acceptedAt", "2026-03-01T10:00:01.000Z"},
            {"timezone", "Asia/Kathmandu"},
            {"acceptedBusinessDate", "2026-03-01"},
            {"occurredAt", "2026-03-01T10:00:00.000Z"},
            {"businessDate", "2026-03-01"}}},
          {"effects", std::move(effects)}};
}

JournalledOperation lastJournalledOperation(LocalDatabase& database) {
  // Ordering by rowid finds the latest insert, which the text of the ids could not tell.
  sqlite::Statement read =
      database.connection().prepare("SELECT id, payload FROM local_operation ORDER BY rowid DESC LIMIT 1");
  // An empty journal gives a default operation with no payload to read effects from.
  if (!read.step()) return {};
  return {read.columnText(0), parseJson(read.columnText(1).toStdString())};
}

Json ownEchoEffects(LocalDatabase& database, const Json& journalPayload) {
  EchoView view(database);
  SqliteReplicaRegistry registry(database);
  Json effects = Json::array();
  // Each effect is taken by value because its version is overwritten before it is serialized.
  for (wire::LedgerEffect effect : wire::wireEffectsOf(journalPayload.at("recordEffects"), view)) {
    // The lookup goes by global id, since the effects are already in wire form here. A record the
    // registry doesn't know gets version 1.
    const std::optional<SyncEntity> row = registry.byGlobal(effect.collection, effect.recordId);
    // The version the write gave the record; the service gives it the same
    // when no other device changed it since.
    effect.version = row ? row->localVersion : 1;
    effects.push_back(effect.toJson());
  }
  return effects;
}

void stageWireOperation(LocalDatabase& database, const QString& localOperationId, const Json& wireOperation) {
  database.connection()
      .prepare(
          "INSERT INTO wire_outbox(sequence, wire_id, local_operation_id, part_index, part_count, operation) "
          "VALUES(?, ?, ?, 0, 1, ?)")
      .bindInt64(1, wireOperation.at("seq").get<std::int64_t>())
      .bind(2, fromStd(wireOperation.at("operationId")))
      .bind(3, localOperationId)
      .bind(4, QString::fromStdString(wireOperation.dump()))
      .run();
}

Json stageOwnEcho(LocalDatabase& database, const JournalledOperation& operation, std::int64_t cursor) {
  const QString wireId = QStringLiteral("own-echo-") + QString::number(cursor);
  // The entry comes first so that the outbox stores the very operation the entry carries. Cursor 7
  // gives the wire id own-echo-7 in both places.
  Json entry =
      acceptedEntry(cursor, wireId, QStringLiteral("this-device"), ownEchoEffects(database, operation.payload));
  stageWireOperation(database, operation.id, entry.at("operation"));
  return entry;
}

}  // namespace carvelo::bench
