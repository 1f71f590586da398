/*
 * Serves a monitoring view of one replica: it reads the sync status, gathers the evidence of a
 * conflict, records a request to review one, and runs a single bootstrap page. Each entry point
 * hands its work to a fresh worker and opens the database there by path, so calls share no
 * connection and no state in memory. The two reads run inside a deferred transaction, which gives
 * their several queries one consistent view. The bootstrap page needs an event loop as well, which
 * its worker runs until the page settles.
 */
#include "data/sync/sync_monitoring.h"

#include "core/async/futures.h"
#include "data/hosted/identity_token_provider.h"
#include "data/hosted/qt_http_client.h"
#include "data/hosted/sync_transport.h"
#include "data/local/local_database.h"
#include "data/local/sqlite.h"
#include "data/local/worker_futures.h"
#include "data/sync/replica_connection.h"
#include "data/sync/superseded_local_change.h"
#include "data/sync/sync_time.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QSet>
#include <QUuid>

#include <string>

namespace carvelo {

namespace {

// A transaction that is rolled back and a connection that is closed on
// every path out of one read, the failure passed on unchanged.
template <typename T>
T inReadTransaction(const QString& path, const std::function<T(sqlite::Connection&)>& read) {
  LocalDatabase database = LocalDatabase::open(path);
  sqlite::Connection& connection = database.connection();
  // Declared outside the block so that the transaction has ended before the connection is closed;
  // T must therefore be default-constructible.
  T result;
  {
    // Deferred takes no write lock, and from the first SELECT on, every query of `read` sees the
    // same snapshot even if a sync cycle commits meanwhile.
    sqlite::Transaction transaction(connection, sqlite::Transaction::Mode::Deferred);
    result = read(connection);
    transaction.commit();
  }
  database.close();
  return result;
}

std::optional<QString> metadataIn(sqlite::Connection& connection, const char* key) {
  sqlite::Statement read = connection.prepare("SELECT value FROM metadata WHERE key=?");
  read.bind(1, QString::fromLatin1(key));
  if (!read.step()) return std::nullopt;
  return read.columnText(0);
}

LocalSyncStatus readStatus(sqlite::Connection& connection) {
  LocalSyncStatus status;
  sqlite::Statement counts = connection.prepare("SELECT state, COUNT(*) FROM outbox GROUP BY state");
  while (counts.step()) status.outboxCounts.append({counts.columnText(0), counts.columnInt64(1)});

  // The inner join leaves out an outbox row that has no local_operation row, though the counts
  // above still include it.
  sqlite::Statement recent = connection.prepare(
      "SELECT o.operation_id, o.local_sequence, o.state, o.last_error, l.type, l.created_at "
      "FROM outbox o JOIN local_operation l ON l.id = o.operation_id "
      "ORDER BY o.local_sequence DESC LIMIT ?");
  recent.bind(1, kMonitoredRows);
  while (recent.step()) {
    status.recentOperations.append(LocalOperationSummary{recent.columnText(0), recent.columnInt64(1),
                                                         recent.columnText(2), recent.columnOptionalText(3),
                                                         recent.columnText(4), recent.columnText(5)});
  }

  // The id breaks ties between equal creation times, so the limit cuts the list at the same place
  // on every read.
  sqlite::Statement conflicts = connection.prepare(
      "SELECT id, operation_id, code, details, status, created_at FROM conflict "
      "ORDER BY created_at DESC, id ASC LIMIT ?");
  conflicts.bind(1, kMonitoredRows);
  while (conflicts.step()) {
    status.conflicts.append(ConflictSummary{conflicts.columnText(0), conflicts.columnText(1), conflicts.columnText(2),
                                            conflicts.columnText(3), conflicts.columnText(4), conflicts.columnText(5)});
  }

  sqlite::Statement bootstrap = connection.prepare("SELECT status FROM bootstrap_state WHERE id=1");
  // Without a row the field keeps its default; a replica that has no bootstrap state is not an
  // error here.
  if (bootstrap.step()) status.bootstrapStatus = bootstrap.columnText(0);

  const std::optional<QString> shopId = metadataIn(connection, "shopId");
  const std::optional<QString> deviceId = metadataIn(connection, "deviceId");
  // A database without both identity values fails the whole read, whatever was gathered above. A
  // missing lastSuccessfulSync is passed on as absent.
  if (!shopId || !deviceId) throw UninitializedLocalWorkspace();
  status.shopId = *shopId;
  status.deviceId = *deviceId;
  status.lastSuccessfulSync = metadataIn(connection, "lastSuccessfulSync");
  return status;
}

// Keeps SQLite's own type of the value, so a number stays a number in the evidence. Text and blobs
// both take the default branch.
Json columnValue(const sqlite::Statement& row, int column) {
  switch (row.columnType(column)) {
    case SQLITE_NULL:
      return Json();
    case SQLITE_INTEGER:
      return row.columnInt64(column);
    case SQLITE_FLOAT:
      return row.columnDouble(column);
    default:
      return row.columnUtf8(column);
  }
}

// The keys "<collection>/<recordId>" of every effect of the entries that
// stopped for review.
QSet<QString> incomingRecordKeys(const Json& details) {
  // Only details that are not an object fail. Further down, a missing or wrongly typed part is
  // skipped, so one malformed effect does not hide the others. An effect with collection "a" and
  // recordId "7" adds "a/7", and repeats of it collapse in the set.
  if (!details.is_object()) throw FormatError(QStringLiteral("Conflict details must be a JSON object."));
  QSet<QString> keys;
  const auto entries = details.find("incomingEntries");
  if (entries == details.end() || !entries->is_array()) return keys;
  for (const Json& entry : *entries) {
    if (!entry.is_object()) continue;
    const auto effects = entry.find("effects");
    if (effects == entry.end() || !effects->is_array()) continue;
    for (const Json& effect : *effects) {
      if (!effect.is_object()) continue;
      const auto collection = effect.find("collection");
      const auto recordId = effect.find("recordId");
      if (collection == effect.end() || !collection->is_string() || recordId == effect.end() ||
          !recordId->is_string()) {
        continue;
      }
      keys.insert(QString::fromStdString(collection->get<std::string>()) + QLatin1Char('/') +
                  QString::fromStdString(recordId->get<std::string>()));
    }
  }
  return keys;
}

Json readEvidence(LocalDatabase& database, const QString& conflictId) {
  // The left joins keep a conflict whose operation has no wire part or no local operation; those
  // columns are then NULL. Since c.* is copied by column name, a column added to the conflict
  // table shows up in the evidence by itself.
  sqlite::Statement read = database.connection().prepare(
      "SELECT c.*, w.local_operation_id, l.payload FROM conflict c "
      "LEFT JOIN wire_outbox w ON w.wire_id = c.operation_id "
      "LEFT JOIN local_operation l ON l.id = w.local_operation_id WHERE c.id = ?");
  read.bind(1, conflictId);
  if (!read.step()) throw StateError(kUnknownConflict);
  Json evidence = Json::object();
  for (int column = 0; column < read.columnCount(); ++column) {
    evidence[read.columnName(column).toStdString()] = columnValue(read, column);
  }
  const auto payload = evidence.find("payload");
  if (payload != evidence.end() && payload->is_string()) {
    // Parsed before the erase, which invalidates `payload`. The text is replaced by its parsed
    // form under localEvidence; a NULL payload is not a string and stays under its own key.
    Json parsed = parseJson(payload->get<std::string>());
    evidence.erase("payload");
    evidence["localEvidence"] = std::move(parsed);
  }
  // Only this code gets the affectedLocalOperations key. The lookup uses the same database, so it
  // runs inside the transaction the caller opened.
  if (evidence.value("code", Json()) == Json("LOCAL_REMOTE_LEDGER_OVERLAP")) {
    const Json details = parseJson(evidence.at("details").get<std::string>());
    evidence["affectedLocalOperations"] = affectedLocalOperations(database, incomingRecordKeys(details));
  }
  return evidence;
}

// Hands the one token it was given to every request of one page.
class TransientIdentity : public IdentityTokenProvider {
 public:
  // The token is fixed for the life of the object and is not renewed, so it has to stay valid for
  // the whole page.
  explicit TransientIdentity(QString token) : token_(std::move(token)) {}
  QFuture<QString> idToken() override { return readyFuture(token_); }

 private:
  QString token_;
};

// Runs `page` in this thread's own event loop until its future settles,
// then destroys everything it made here before the thread ends.
BootstrapProgress runPageHere(const QString& deviceId, const QUrl& serviceBase, const QString& identityToken,
                              const QString& databasePath, const QString& shopId, const HttpClientFactory& makeClient) {
  // Outlives the block below, so the outcome is taken only after the client, replica and bootstrap
  // have been released, whether the page succeeded or failed.
  QFuture<BootstrapProgress> page;
  {
    // The factory is called on this thread because Qt objects belong to the thread that creates
    // them. An empty factory means the Qt client.
    std::shared_ptr<HttpClient> client = makeClient ? makeClient() : std::make_shared<QtHttpClient>();
    auto replica = std::make_shared<ReplicaConnection>(databasePath);
    std::shared_ptr<LedgerBootstrap> bootstrap;
    {
      // The inner block drops this function's own reference to the transport, which was given the
      // client and could otherwise keep it alive past client.reset().
      auto transport = std::make_shared<const SyncTransport>(serviceBase, client, deviceId, shopId,
                                                             std::make_shared<TransientIdentity>(identityToken));
      bootstrap = LedgerBootstrap::create(replica, transport, systemSyncClock());
    }
    QEventLoop loop;
    page = bootstrap->runPage();
    QFutureWatcher<BootstrapProgress> watcher;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(page);
    // A page that is already finished needs no loop. One that finishes just after this check is
    // still noticed, because the watcher delivers its signal through this thread's event queue.
    if (!page.isFinished()) loop.exec();
    // These are released before the posted events are sent, so that deletions requested while they
    // are torn down are carried out too.
    bootstrap.reset();
    replica.reset();
    client.reset();
    // What the client left for later deletion goes with this thread.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return finishedResult(page);
}

}  // namespace

QFuture<LocalSyncStatus> readLocalSyncStatus(const QString& databasePath) {
  return runInFreshWorker<LocalSyncStatus>(
      [databasePath] { return inReadTransaction<LocalSyncStatus>(databasePath, &readStatus); });
}

QFuture<Json> readConflictEvidence(const QString& databasePath, const QString& conflictId) {
  return runInFreshWorker<Json>([databasePath, conflictId] {
    LocalDatabase database = LocalDatabase::open(databasePath);
    Json evidence;
    {
      // Holds the conflict row and the affected local operations to one snapshot, and ends before
      // the database is closed.
      sqlite::Transaction transaction(database.connection(), sqlite::Transaction::Mode::Deferred);
      evidence = readEvidence(database, conflictId);
      transaction.commit();
    }
    database.close();
    return evidence;
  });
}

QFuture<QString> prepareConflictReview(const QString& databasePath, const QString& conflictId, const QString& reason) {
  const QString trimmed = reason.trimmed();
  return runInFreshWorker<QString>([databasePath, conflictId, trimmed] {
    // Checked in the worker, so a bad reason fails through the future like the other errors. The
    // length is that of the trimmed text in UTF-16 units: 500 pass, 501 do not, and surrounding
    // spaces do not count.
    if (trimmed.isEmpty() || trimmed.size() > 500) throw ArgumentError(kReviewReasonRequired);
    LocalDatabase database = LocalDatabase::open(databasePath);
    sqlite::Connection& connection = database.connection();
    const QString reviewId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    sqlite::Statement known = connection.prepare("SELECT 1 FROM conflict WHERE id=?");
    known.bind(1, conflictId);
    if (!known.step()) throw StateError(kUnknownConflict);
    // Ends the read before the insert starts on the same connection.
    known.reset();
    // Adds a review row and leaves the conflict row as it is. The id is new on every call, so
    // asking again does not change an earlier review.
    connection
        .prepare(
            "INSERT INTO correction_review(id, conflict_id, reason, status, linked_operation_id, created_at) "
            "VALUES(?, ?, ?, 'reviewRequired', NULL, ?)")
        .bind(1, reviewId)
        .bind(2, conflictId)
        .bind(3, trimmed)
        .bind(4, syncTimestamp(systemSyncClock()()))
        .run();
    database.close();
    return reviewId;
  });
}

QFuture<BootstrapProgress> bootstrapLedgerPage(const QString& deviceId, const QUrl& serviceBase,
                                               const QString& identityToken, const QString& databasePath,
                                               const QString& shopId, HttpClientFactory makeClient) {
  // The arguments are captured by value because the worker may still run after this call has
  // returned. One call runs one page, and its client and connection are not reused by the next.
  return runInFreshWorker<BootstrapProgress>(
      [deviceId, serviceBase, identityToken, databasePath, shopId, makeClient = std::move(makeClient)] {
        return runPageHere(deviceId, serviceBase, identityToken, databasePath, shopId, makeClient);
      });
}

}  // namespace carvelo
