#include "data/sync/replica_readiness.h"

#include "data/local/local_database.h"
#include "data/sync/replica_connection.h"

namespace carvelo {

bool hasLegacyJournal(LocalDatabase& database) {
  sqlite::Connection& connection = database.connection();
  // Kept outside the numbered schema: an index changes no stored row.
  connection.exec(
      "CREATE INDEX IF NOT EXISTS local_operation_without_sync_context ON local_operation(id) "
      "WHERE json_extract(payload, '$.syncContext') IS NULL");
  return connection
      .prepare(
          "SELECT 1 FROM local_operation INDEXED BY local_operation_without_sync_context "
          "WHERE json_extract(payload, '$.syncContext') IS NULL LIMIT 1")
      .step();
}

bool bootstrapIsReady(LocalDatabase& database) {
  sqlite::Statement state = database.connection().prepare("SELECT status FROM bootstrap_state WHERE id=1");
  return state.step() && state.columnText(0) == QLatin1String("ready");
}

QFuture<bool> replicaHasNoLegacyJournal(ReplicaConnection& replica) {
  return replica.run<bool>([](LocalDatabase& database) { return !hasLegacyJournal(database); });
}

QFuture<bool> replicaBootstrapIsReady(ReplicaConnection& replica) {
  return replica.run<bool>([](LocalDatabase& database) { return bootstrapIsReady(database); });
}

}  // namespace carvelo
