#include "data/sync/bootstrap_state.h"

#include "core/support/errors.h"
#include "data/hosted/sync_http_exception.h"
#include "data/local/local_database.h"
#include "data/local/snapshot_mapper.h"
#include "data/local/workspace_schema.h"
#include "data/local/workspace_write_transaction.h"
#include "data/sync/durable_inbox.h"
#include "data/sync/ledger_v2_incoming.h"
#include "data/sync/sync_time.h"

#include <string>

namespace carvelo::bootstrap_state {

namespace {

std::int64_t count(LocalDatabase& database, const char* sql) {
  sqlite::Statement query = database.connection().prepare(sql);
  query.step();
  return query.columnInt64(0);
}

// The records a replay must never write over.
bool holdsRecords(LocalDatabase& database) {
  return count(database,
               "SELECT (SELECT COUNT(*) FROM local_operation) + (SELECT COUNT(*) FROM medicine) + "
               "(SELECT COUNT(*) FROM party) + (SELECT COUNT(*) FROM sale) + (SELECT COUNT(*) FROM purchase) + "
               "(SELECT COUNT(*) FROM expense) + (SELECT COUNT(*) FROM inbox)") != 0;
}

bool relationsBroken(LocalDatabase& database) {
  return database.connection().prepare("PRAGMA foreign_key_check").step();
}

// A replay's random ids walk index pages all over a growing file. While
// it runs, the connection keeps that many of them from one run to the
// next, so that each is read from the file once rather than at every run;
// the replay's end, or its failure, gives the memory back.
std::int64_t& replayCacheKiB() {
  static std::int64_t kib = kReplayCacheKiB;
  return kib;
}

void setCacheKiB(sqlite::Connection& connection, std::int64_t kib) {
  connection.exec(("PRAGMA cache_size = " + std::to_string(-kib)).c_str());
}

// While it lives, the connection writes a run of pages as a bulk load: its
// commits are not synced (WAL mode keeps them whole), and its dirty pages
// stay in memory up to the commit instead of spilling to the log, where an
// index page the run touches again would be written again. The log is
// copied into the file only once it holds many runs (about 256 MiB), not
// at each run's commit: an index page the next runs dirty again is copied
// once. The memory a run takes past the replay's cache is given back as
// its commit leaves those pages clean; then the connection's own settings
// are back, all but that cache.
class BulkRun {
 public:
  explicit BulkRun(sqlite::Connection& connection)
      : synchronous_(connection, "synchronous", 1),  // NORMAL
        spill_(connection, "cache_spill", 0),
        checkpoint_(connection, "wal_autocheckpoint", 65536) {  // pages of 4 KiB
    setCacheKiB(connection, replayCacheKiB());
  }

 private:
  sqlite::ScopedPragma synchronous_;
  sqlite::ScopedPragma spill_;
  sqlite::ScopedPragma checkpoint_;
};

}  // namespace

Start begin(LocalDatabase& database) {
  sqlite::Connection& connection = database.connection();
  sqlite::Transaction transaction(connection, sqlite::Transaction::Mode::Immediate);
  sqlite::Statement row = connection.prepare("SELECT status, pinned_cursor FROM bootstrap_state WHERE id=1");
  Start start;
  if (!row.step()) {
    if (holdsRecords(database)) {
      throw StateError(
          QStringLiteral("Bootstrap requires an empty new workspace. Existing records will not be replaced."));
    }
    connection.prepare("INSERT INTO bootstrap_state(id, status) VALUES(1, 'building')").run();
  } else if (row.columnText(0) == QLatin1String("ready")) {
    throw StateError(QStringLiteral("This replica is already ready. Use ordinary synchronization."));
  } else if (!row.isNull(1)) {
    start.pin = row.columnInt64(1);
  }
  row.reset();
  // Built again by `finish`, before anything reads the replica.
  connection.exec("DROP INDEX IF EXISTS sync_entity_global");
  transaction.commit();
  start.checkpoint = count(database, "SELECT cursor FROM sync_checkpoint WHERE id=1");
  return start;
}

void storePin(LocalDatabase& database, std::int64_t pin) {
  database.connection()
      .prepare("UPDATE bootstrap_state SET pinned_cursor=?, last_error=NULL WHERE id=1 AND status<>'ready'")
      .bind(1, pin)
      .run();
}

std::int64_t applyPages(LocalDatabase& database, const std::vector<const Json*>& pages, const DateTime& now) {
  const BulkRun bulk(database.connection());
  LedgerV2Incoming incoming(nullptr, ReplicaPageCheck::Scope::deferred);
  DurableInbox inbox(database, incoming);
  inbox.applyPages(pages, now);
  return inbox.cursor();
}

void finish(WorkspaceSnapshotCache::Session& session, const DateTime& now) {
  LocalDatabase& database = session.database();
  sqlite::Transaction transaction(database.connection(), sqlite::Transaction::Mode::Immediate);
  if (count(database, "SELECT COUNT(*) FROM sqlite_schema WHERE type='index' AND name='sync_entity_global'") == 0) {
    database.connection().exec(workspace_schema::kSyncEntityGlobalIndex);
  }
  if (count(database, "SELECT COUNT(*) FROM sync_entity WHERE local_version<>accepted_version") != 0 ||
      relationsBroken(database)) {
    throw StateError(QStringLiteral("Bootstrap reconciliation failed."));
  }
  // The one strict read of the whole replica, under the revision its last page left.
  const DateTime day = WorkspaceWriteTransaction::shopDay(now);
  const std::optional<QString> revision = database.metadata(QString::fromLatin1(SnapshotMapper::kRevisionKey));
  session.find(revision, day);
  SnapshotPtr snapshot = SnapshotMapper(database).read(day);
  database.connection().exec("UPDATE bootstrap_state SET status='ready', last_error=NULL WHERE id=1");
  database.setMetadata(QStringLiteral("lastSuccessfulSync"), syncTimestamp(now));
  transaction.commit();
  setCacheKiB(database.connection(), WorkspaceSnapshotCache::kConnectionCacheKiB);
  if (revision) session.storeRead(*revision, std::move(snapshot));
}

QString errorCode(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const SyncHttpException& refused) {
    return QStringLiteral("HTTP_%1").arg(refused.status());
  } catch (...) {
    return QStringLiteral("BOOTSTRAP_REVIEW_REQUIRED");
  }
}

void setReplayCacheKiBForTesting(std::int64_t kib) { replayCacheKiB() = kib; }

void recordFailure(LocalDatabase& database, const std::exception_ptr& failure) {
  setCacheKiB(database.connection(), WorkspaceSnapshotCache::kConnectionCacheKiB);
  database.connection()
      .prepare("UPDATE bootstrap_state SET last_error=? WHERE id=1 AND status='building'")
      .bind(1, errorCode(failure))
      .run();
}

}  // namespace carvelo::bootstrap_state
