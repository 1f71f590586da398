// The sync monitoring panel's two reads on the three-year replica: the till
// with 200,000 server-confirmed operations of the confirmations benchmark,
// with a conflict row for each operation the service refused and one page
// that stopped for review, naming the records of the newest unaccepted
// operations. Each iteration is the call as the panel makes it: a fresh
// worker opens the file, reads in one transaction and closes it. The copy
// is made once and kept in the temporary folder:
//   carvelo_bench --benchmark_filter='OfTheThreeYearReplica'

#include "core/async/futures.h"
#include "core/support/json.h"
#include "data/local/local_database.h"
#include "data/local/sqlite.h"
#include "data/sync/sync_monitoring.h"
#include "support/stored_workspace.h"
#include "sync/support/journalled_replica.h"

#include <QFile>

#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

using namespace carvelo;

namespace sync_monitoring_bench {

const QString kMonitored = QStringLiteral("benchMonitored");
const QString kOverlap = QStringLiteral("inbound-review:bench");

// The global id the newest journalled operation gives the first record of
// its collection, and that collection.
std::pair<std::string, std::string> newestRecord(sqlite::Connection& connection) {
  sqlite::Statement newest = connection.prepare(
      "SELECT l.payload FROM outbox o JOIN local_operation l ON l.id=o.operation_id "
      "ORDER BY o.local_sequence DESC LIMIT 1");
  if (!newest.step()) throw std::runtime_error("the journal is empty");
  const Json payload = parseJson(newest.columnText(0).toStdString());
  const Json& identities = payload.at("syncContext").at("identities");
  for (auto collection = identities.begin(); collection != identities.end(); ++collection) {
    if (!collection.value().empty()) return {collection.key(), collection.value().begin().value().get<std::string>()};
  }
  throw std::runtime_error("the newest operation names no record");
}

QString monitoredReplica() {
  const QString path = bench::keptBenchFile(QStringLiteral("carvelo-bench-monitoring-full.sqlite"));
  if (QFile::exists(path) && LocalDatabase::open(path).metadata(kMonitored)) return path;
  for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(path + QLatin1String(suffix));
  const QString journalled = bench::journalledReplica();
  LocalDatabase::open(journalled).connection().exec("PRAGMA wal_checkpoint(TRUNCATE)");
  if (!QFile::copy(journalled, path)) throw std::runtime_error("the journalled replica could not be copied");

  LocalDatabase database = LocalDatabase::open(path);
  sqlite::Connection& connection = database.connection();
  sqlite::Transaction transaction(connection, sqlite::Transaction::Mode::Immediate);
  connection.exec(
      "INSERT INTO conflict(id, operation_id, code, details, created_at) "
      "SELECT 'push:' || w.wire_id, w.wire_id, 'VERSION_CONFLICT', "
      "json_object('conflictCode', 'versionMismatch', 'cursor', w.cursor), l.created_at "
      "FROM wire_outbox w JOIN local_operation l ON l.id = w.local_operation_id WHERE w.state = 'conflict'");
  const auto [collection, recordId] = newestRecord(connection);
  const Json entry = {
      {"operationId", "bench-remote"},
      {"cursor", 1},
      {"effects",
       Json::array(
           {{{"collection", collection}, {"recordId", recordId}, {"version", 2}, {"record", {{"id", recordId}}}}})}};
  const Json details = {{"reviewRequired", true}, {"cursor", 1}, {"incomingEntries", Json::array({entry})}};
  connection
      .prepare(
          "INSERT INTO conflict(id, operation_id, code, details, created_at) "
          "VALUES(?, 'bench-remote', 'LOCAL_REMOTE_LEDGER_OVERLAP', ?, '2099-01-01T00:00:00.000Z')")
      .bind(1, kOverlap)
      .bindUtf8(2, details.dump())
      .run();
  transaction.commit();
  database.setMetadata(kMonitored, QStringLiteral("1"));
  connection.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  return path;
}

void localSyncStatusOfTheThreeYearReplica(benchmark::State& state) {
  const QString path = monitoredReplica();
  LocalSyncStatus status;
  for (auto _ : state) status = awaitResult(readLocalSyncStatus(path));
  std::int64_t rows = 0;
  for (const auto& [outboxState, count] : status.outboxCounts) rows += count;
  state.counters["outbox"] = static_cast<double>(rows);
  state.counters["recent"] = status.recentOperations.size();
  state.counters["conflicts"] = status.conflicts.size();
}

void conflictEvidenceOfTheThreeYearReplica(benchmark::State& state) {
  const QString path = monitoredReplica();
  Json evidence;
  for (auto _ : state) evidence = awaitResult(readConflictEvidence(path, kOverlap));
  state.counters["affected"] = static_cast<double>(evidence.at("affectedLocalOperations").size());
}

BENCHMARK(localSyncStatusOfTheThreeYearReplica)->Unit(benchmark::kMillisecond);
BENCHMARK(conflictEvidenceOfTheThreeYearReplica)->Unit(benchmark::kMillisecond);

}  // namespace sync_monitoring_bench
