#include "data/sync/replica_readiness.h"

#include "data/local/local_database.h"
#include "data/local/worker_futures.h"
#include "data/sync/replica_connection.h"

namespace carvelo {

namespace {

constexpr const char* kLegacyJournalQuery =
    "SELECT 1 FROM local_operation INDEXED BY local_operation_without_sync_context "
    "WHERE json_extract(payload, '$.syncContext') IS NULL LIMIT 1";

// The same check on a connection of its own, in the state the replica last
// committed; a file put in the replica's place without the index is read
// whole.
bool committedLegacyJournal(const QString& path) {
  sqlite::Connection connection = sqlite::Connection::open(path, SQLITE_OPEN_READWRITE);
  connection.exec("PRAGMA busy_timeout = 10000");
  connection.exec("PRAGMA query_only = ON");
  const bool indexed =
      connection
          .prepare("SELECT 1 FROM sqlite_master WHERE type='index' AND name='local_operation_without_sync_context'")
          .step();
  return connection
      .prepare(indexed ? kLegacyJournalQuery
                       : "SELECT 1 FROM local_operation WHERE json_extract(payload, '$.syncContext') IS NULL LIMIT 1")
      .step();
}

}  // namespace

void ensureLegacyJournalIndex(LocalDatabase& database) {
  // Kept outside the numbered schema: an index changes no stored row.
  database.connection().exec(
      "CREATE INDEX IF NOT EXISTS local_operation_without_sync_context ON local_operation(id) "
      "WHERE json_extract(payload, '$.syncContext') IS NULL");
}

bool hasLegacyJournal(LocalDatabase& database) {
  ensureLegacyJournalIndex(database);
  return database.connection().prepare(kLegacyJournalQuery).step();
}

bool bootstrapIsReady(LocalDatabase& database) {
  sqlite::Statement state = database.connection().prepare("SELECT status FROM bootstrap_state WHERE id=1");
  return state.step() && state.columnText(0) == QLatin1String("ready");
}

QFuture<bool> replicaHasNoLegacyJournal(ReplicaConnection& replica) {
  // Each page request of a bootstrap passes this check: it must not wait
  // for the replica thread, busy with the run of pages before.
  if (replica.opened()) {
    return inWorker<bool>([path = replica.path()] { return !committedLegacyJournal(path); });
  }
  return replica.run<bool>([](LocalDatabase& database) { return !hasLegacyJournal(database); });
}

QFuture<bool> replicaBootstrapIsReady(ReplicaConnection& replica) {
  return replica.run<bool>([](LocalDatabase& database) { return bootstrapIsReady(database); });
}

}  // namespace carvelo
