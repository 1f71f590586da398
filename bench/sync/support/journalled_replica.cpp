/*
 * Builds, once per kept file, a SQLite replica whose journal holds 220000 synthetic sales, and
 * opens a repository over such a file. One real sale goes through the ordinary write transaction
 * and the translator; its payload and wire form then serve as templates that set-based SQL
 * multiplies across the journal, outbox, inbox and checkpoint tables. Those tables share the row
 * number i, which is at once the wire sequence, the server cursor and the age of the sale, so a
 * change to one insert usually needs the same change in the others. A metadata key written last
 * marks the file as finished.
 */
#include "sync/support/journalled_replica.h"

#include "core/support/json.h"
#include "data/local/hosted_confirmation_states.h"
#include "data/local/local_database.h"
#include "data/local/sqlite.h"
#include "data/local/workspace_snapshot_cache.h"
#include "data/local/workspace_write_transaction.h"
#include "data/sync/ledger_v2_translator_impl.h"
#include "data/sync/sqlite_replica_registry.h"
#include "support/bench_commands.h"
#include "support/large_snapshot.h"
#include "support/owner_grant.h"
#include "support/registered_replica.h"
#include "support/stored_workspace.h"

#include <QFile>
#include <QPromise>

#include <memory>
#include <stdexcept>
#include <string>

namespace carvelo::bench {

namespace {

// Must stay ten times the other cashier's count to agree with the i%11 test in journalSales: of
// 220000 rows, 20000 are multiples of eleven, which leaves exactly 200000 here.
constexpr int kOwnOperations = 200000;
// Another cashier's operations (every eleventh), which the list leaves out.
constexpr int kOtherOperations = kOwnOperations / 10;
constexpr int kDrafts = 12;
const QString kJournalled = QStringLiteral("benchJournalled");

// The database must already hold a deviceId, because the result is dereferenced without a test.
QString deviceOf(LocalDatabase& database) { return *database.metadata(QStringLiteral("deviceId")); }

// One sale written the server-confirmed way: its journal payload and the
// first part of its wire translation are the templates of every row.
struct Template {
  QString payload;
  // The operationId and seq in it are placeholders; journalSales sets both for each row.
  QString wireOperation;
  // The time of the newest generated sale; the older ones count back from it.
  QString createdAt;
};

Template templateSale(const QString& path) {
  {
    // The scope closes this connection before the write transactions below open the same path.
    LocalDatabase database = LocalDatabase::open(path);
    database.connection().exec("INSERT OR REPLACE INTO bootstrap_state(id,status) VALUES(1,'ready')");
  }
  // Run without a command, the transaction just yields the snapshot from which saleCommand builds
  // the sale.
  const SnapshotPtr snapshot = WorkspaceWriteTransaction::execute(path, benchWorkspace(), benchNow(), std::nullopt);
  WorkspaceWriteOptions options;
  options.authorization = std::make_shared<OwnerGrant>();
  options.serverConfirmed = true;
  options.replicaRegistry = sqliteReplicaRegistryFactory();
  options.translator = ledgerV2Translator();
  WorkspaceWriteTransaction::execute(path, benchWorkspace(), benchNow(), saleCommand(*snapshot), std::nullopt, options);
  WorkspaceSnapshotCache::instance().clear();
  LocalDatabase database = LocalDatabase::open(path);
  // This must run before journalSales, whose copies carry the same payload marker and would match
  // too.
  auto row = database.connection().prepare(
      "SELECT payload,created_at FROM local_operation WHERE json_extract(payload,'$.projectionAuthority')='server'");
  if (!row.step()) throw std::runtime_error("the template sale was not journalled");
  Template made{row.columnText(0), {}, row.columnText(1)};
  // Only the first intent is kept, which is why the wire rows are written as part 0 of 1.
  const Json intents = ledgerV2Translator()->translate(parseJson(made.payload.toStdString()));
  Json operation = Json::object();
  operation["operationId"] = "";
  operation["seq"] = 0;
  operation["type"] = intents.at(0).at("type");
  operation["payload"] = intents.at(0).at("payload");
  made.wireOperation = fromStd(operation.dump());
  return made;
}

// The journal rows of `count` sales, one every eight minutes up to the
// template's time, every eleventh another cashier's, in the states a
// long-lived till has them: the newest still blocked, pending, or accepted
// with their echoes not yet pulled; of the older ones, one in a hundred
// rejected and the rest confirmed, the inbox holding every entry up to its
// checkpoint (the service's journal is this till's alone here). Each sale
// is made under a provisional reference, and a confirmed one carries the
// invoice number the service issued.
void journalSales(sqlite::Connection& connection, const Template& sale, const QString& device, const QString& actor,
                  int count) {
  // The first matching CASE branch wins. With a count of 220000, rows from 219976 are blocked,
  // 219951 to 219975 pending and 219926 to 219950 accepted; below that, 219900 is a conflict and
  // 219901 accepted. Row 220000 is blocked although it divides by 100.
  const std::string last = std::to_string(count);
  connection.exec(("CREATE TEMP TABLE n AS WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM c WHERE i<" +
                   last + ") SELECT i,'" + device.toStdString() +
                   ":bench-sale-'||i AS op,printf('%08x-0000-4000-8000-%012x',i,i) AS wire,CASE WHEN i>" + last +
                   "-25 THEN 'blocked' WHEN i>" + last + "-50 THEN 'pending' WHEN i>" + last +
                   "-75 OR i%100<>0 THEN 'accepted' ELSE 'conflict' END AS state FROM c")
                      .c_str());
  // The newest row gets an offset of 0 seconds and the one before it 480, so 220000 rows reach
  // back about 1222 days. The actor is written to both the column and the payload, and the two
  // must agree. Without an ELSE, issued_reference stays NULL for rows that are not confirmed.
  connection
      .prepare(
          "INSERT INTO local_operation(id,fingerprint,type,created_at,actor_id,device_id,payload,issued_reference) "
          "SELECT op,lower(hex(randomblob(32))),'sale.confirm',"
          "strftime('%Y-%m-%dT%H:%M:%S.000Z',:at,'-'||((:count-i)*480)||' seconds'),"
          "CASE WHEN i%11=0 THEN 'bench-clerk' ELSE :actor END,:device,"
          "json_set(:payload,'$.operationId',op,'$.actorId',CASE WHEN i%11=0 THEN 'bench-clerk' ELSE :actor END,"
          "'$.payload.invoice','PROVISIONAL-SALE-'||wire),CASE WHEN state='accepted' AND i<=:count-75 THEN "
          "printf('INV-2026/27-%06d',i) END FROM n")
      .bind(":at", sale.createdAt)
      .bind(":count", count)
      .bind(":actor", actor)
      .bind(":device", device)
      .bind(":payload", sale.payload)
      .run();
  connection
      .prepare(
          "INSERT INTO outbox(operation_id,shop_id,device_id,state) SELECT op,:shop,:device,state FROM n ORDER BY i")
      .bind(":shop", benchWorkspace().shopId)
      .bind(":device", device)
      .run();
  // Blocked sales have no wire row, so 219975 of 220000 are written. Pending ones keep a NULL
  // cursor and acknowledgment; for the others the cursor equals the sequence.
  connection
      .prepare(
          "INSERT INTO wire_outbox(sequence,wire_id,local_operation_id,part_index,part_count,operation,state,cursor,"
          "acknowledgment) SELECT i,wire,op,0,1,json_set(:operation,'$.operationId',wire,'$.seq',i),state,"
          "CASE WHEN state<>'pending' THEN i END,CASE state WHEN 'accepted' THEN "
          "json_object('cursor',i,'operationId',wire,'status','accepted') WHEN 'conflict' THEN "
          "json_object('conflictCode','versionMismatch','cursor',i,'operationId',wire,'status','conflict') END "
          "FROM n WHERE state<>'blocked'")
      .bind(":operation", sale.wireOperation)
      .run();
  connection
      .prepare(
          "INSERT INTO inbox(operation_id,cursor,body,applied_at) SELECT wire,i,json_set(:operation,'$.operationId',"
          "wire,'$.cursor',i,'$.status',state),:at FROM n WHERE i<=:count-75")
      .bind(":operation", sale.wireOperation)
      .bind(":at", sale.createdAt)
      .bind(":count", count)
      .run();
  // Must equal the highest inbox cursor, 219925 here; the 25 accepted rows above it are the ones
  // whose echoes are still to come.
  connection.prepare("UPDATE sync_checkpoint SET cursor=:count-75 WHERE id=1").bind(":count", count).run();
  connection.exec("DROP TABLE n");
}

}  // namespace

QString journalledReplica() {
  const QString path = keptBenchFile(QStringLiteral("carvelo-bench-confirmations-full.sqlite"));
  if (QFile::exists(path) && LocalDatabase::open(path).metadata(kJournalled)) return path;
  // A leftover WAL could be applied to the new main file, and QFile::copy does not overwrite an
  // existing target.
  for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(path + QLatin1String(suffix));
  const QString stored = storedWorkspace(
      QStringLiteral("carvelo-bench-synced-full.sqlite"), benchWorkspace(),
      [] { return largeSnapshot(SnapshotScale::full); }, &registerEveryRecord);
  // The copy is of the main file alone, so everything must be in it.
  LocalDatabase::open(stored).connection().exec("PRAGMA wal_checkpoint(TRUNCATE)");
  if (!QFile::copy(stored, path)) throw std::runtime_error("the synced shop could not be copied");
  const Template sale = templateSale(path);

  LocalDatabase database = LocalDatabase::open(path);
  sqlite::Connection& connection = database.connection();
  // Opened after templateSale, whose own connections need the write lock this holds. A single
  // commit also spares a disk sync per statement.
  sqlite::Transaction transaction(connection, sqlite::Transaction::Mode::Immediate);
  const QString device = deviceOf(database);
  journalSales(connection, sale, device, benchWorkspace().actorId, kOwnOperations + kOtherOperations);
  // The insert names no columns, so the values depend on the table's column order. json_set
  // returns JSON, so the payload nests as an object, not as quoted text.
  connection
      .prepare(
          "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM c WHERE i<:drafts) "
          "INSERT INTO hosted_sale_draft SELECT 'bench-draft-'||i,:actor,json_object('contractVersion',"
          "json_extract(:payload,'$.contractVersion'),'type','sale.confirm','payload',"
          "json_set(json_extract(:payload,'$.payload'),'$.invoice','INV-D'||i)),:at FROM c")
      .bind(":drafts", kDrafts)
      .bind(":actor", benchWorkspace().actorId)
      .bind(":payload", sale.payload)
      .bind(":at", sale.createdAt)
      .run();
  transaction.commit();
  ensureServerOperationIndex(database);
  // Set after the commit, so a build that was cut short lacks the key and is redone by the next
  // call.
  database.setMetadata(kJournalled, QStringLiteral("1"));
  connection.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  return path;
}

std::shared_ptr<SqliteBusinessRepository> hostedRepository(const QString& path) {
  return std::make_shared<SqliteBusinessRepository>(
      path, benchWorkspace(),
      SqliteRepositoryOptions{.authorizedWorkspace = std::make_shared<OwnerWorkspace>(),
                              .hostedAuthorizer = [](const QString&) {
                                // The promise is finished before its future is returned, so
                                // authorization is granted at once, whatever the argument;
                                // destroying an unfinished QPromise would cancel the future.
                                QPromise<CommandAuthorizationPtr> promise;
                                promise.start();
                                promise.addResult(std::make_shared<OwnerGrant>());
                                promise.finish();
                                return promise.future();
                              }});
}

}  // namespace carvelo::bench
