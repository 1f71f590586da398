/*
 * Drives a real SyncCoordinator against a temporary SQLite replica, while the HTTP service, the
 * command translator and the clock are under the test's control. A test usually journals
 * operations, queues the service's answers in the order the cycle will ask for them, calls
 * runCycle and then inspects the outcome text, the database rows and the requests sent. The
 * coordinator is built on first use and kept until freshReplica or TearDown drops it. Futures are
 * awaited on the test's own thread, which needs the Qt application made by ensureEventLoop.
 */
#pragma once

#include "core/async/futures.h"
#include "core/support/errors.h"
#include "data/hosted/fixed_token_provider.h"
#include "data/hosted/scripted_http_client.h"
#include "data/hosted/sync_transport.h"
#include "data/ledger_v2_translator.h"
#include "data/local/local_database.h"
#include "data/local/workspace_snapshot_cache.h"
#include "data/local/workspace_test_support.h"
#include "data/local/workspace_write_transaction.h"
#include "data/sync/durable_inbox.h"
#include "data/sync/ledger_v2_incoming.h"
#include "data/sync/replica_connection.h"
#include "data/sync/sync_coordinator.h"
#include "data/sync/sync_time.h"
#include "ledger_wire/qt_printers.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace carvelo::testing {

// The event loop the coordinator's steps come back on.
inline void ensureEventLoop() {
  // Static because QCoreApplication keeps references to argc and argv, which must stay valid as
  // long as it exists.
  static int argc = 1;
  static char name[] = "sync_tests";
  static char* argv[] = {name, nullptr};
  // Created at most once and left alive for the rest of the process, since later tests share it.
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

// The value of a future that completes on this thread's event loop, or its failure raised again.
template <typename T>
T awaitHere(QFuture<T> future) {
  ensureEventLoop();
  waitUntil([&future] { return future.isFinished(); });
  return finishedResult(std::move(future));
}
inline void awaitHere(QFuture<void> future) {
  ensureEventLoop();
  waitUntil([&future] { return future.isFinished(); });
  future.waitForFinished();  // raises its failure
}

// Translates a test journal payload: {"refuse": true} is refused, else its
// "wire" list is the translation; a journalled command without one becomes
// one financial commit.
class ScriptedTranslator : public LedgerV2Translator {
 public:
  Json translate(const Json& journalPayload) const override {
    // Tested before "wire", so a payload that has both is refused.
    if (journalPayload.value("refuse", false)) {
      throw UnsupportedSyncOperation(QStringLiteral("unknownCommand"), QStringLiteral("The command is unknown."));
    }
    if (!journalPayload.contains("wire")) {
      return Json::array({{{"type", "ledger.commit.v2"},
                           {"payload",
                            {{"contractVersion", 2},
                             {"commandType", journalPayload.at("type")},
                             {"occurredAt", "2026-03-01T10:00:00.000Z"},
                             {"businessDate", "2026-03-01"}}}}});
    }
    // Handed back unchanged, so a test decides exactly how many intents one journalled command
    // turns into, including none.
    return journalPayload.at("wire");
  }
};

// One wire intent whose payload carries `padding` bytes of text.
inline Json intent(const char* type = "sale.create", std::size_t padding = 0) {
  return {{"type", type}, {"payload", {{"note", std::string(padding, 'x')}}}};
}

inline Json intents(int count, const char* type = "sale.create") {
  // Starts as an explicit array so that a count of 0 yields [] and not null.
  Json list = Json::array();
  for (int i = 0; i < count; ++i) list.push_back(intent(type));
  return list;
}

// The service's verdict on one pushed operation.
inline Json verdict(const Json& operation, std::int64_t cursor, const char* status = "accepted") {
  // Every status other than "accepted" carries the VERSION_CONFLICT code; an accepted one has a
  // null code.
  const bool accepted = std::string(status) == "accepted";
  Json result = {{"operationId", operation.at("operationId")},
                 {"seq", operation.at("seq")},
                 {"cursor", cursor},
                 {"status", status},
                 {"conflictCode", accepted ? Json() : Json("VERSION_CONFLICT")}};
  // Ledger commits carry three more fields. With status "accepted" they are empty effects, an
  // empty acceptance object and reviewRequired false; with another status acceptance is null and
  // reviewRequired is true.
  if (operation.at("type") == "ledger.commit.v2") {
    result["effects"] = Json::array();
    result["acceptance"] = accepted ? Json::object() : Json();
    result["reviewRequired"] = !accepted;
  }
  return result;
}

// A replica of shop-a with this device's journal, a scripted service and
// a clock the test moves.
class SyncCycleFixture : public ::testing::Test {
 protected:
  static inline const DateTime kStart = DateTime::utc(2026, 12, 16, 5, 0);

  void SetUp() override {
    ensureEventLoop();
    ASSERT_TRUE(dir_.isValid());
    freshReplica();
  }

  // A new replica file, for the next case of a table.
  void freshReplica() {
    // Both are dropped so that the next coordinator() call opens the new path. The scripted
    // client, its recorded requests, the clock and the journal counter carry over from the
    // previous case.
    coordinator_.reset();
    replica_.reset();
    path_ = dir_.filePath(QStringLiteral("replica-%1.sqlite").arg(++replicas_));
    // Has to come before the device id is read, because this write is what gives the new file its
    // metadata.
    WorkspaceWriteTransaction::execute(path_, shopA(), workspaceNow(), std::nullopt);
    deviceId_ = text("SELECT value FROM metadata WHERE key='deviceId'");
  }

  void TearDown() override {
    coordinator_.reset();
    replica_.reset();
    // The cache is a process-wide singleton, so its entries would otherwise reach the next test.
    WorkspaceSnapshotCache::instance().clear();
  }

  // Builds the coordinator on the first call, so rows written earlier are already in the replica
  // when it starts. Its clock holds a shared pointer to now_, so advance() also moves the time an
  // existing coordinator sees.
  SyncCoordinator& coordinator() {
    if (!coordinator_) {
      replica_ = std::make_shared<ReplicaConnection>(path_);
      coordinator_ = awaitHere(
          SyncCoordinator::create(replica_, transport(), std::make_shared<ScriptedTranslator>(),
                                  [now = now_] { return DateTime::fromFieldMicros(*now, DateTimeKind::utc); }));
    }
    return *coordinator_;
  }

  std::shared_ptr<SyncTransport> transport(const QString& shop = QStringLiteral("shop-a")) {
    return std::make_shared<SyncTransport>(QUrl(QStringLiteral("https://api.carvelo.test")), client_, deviceId_, shop,
                                           std::make_shared<FixedTokenProvider>());
  }

  // "busy=.. more=.. blocked=.. pushed=.. pulled=.." or the failure's text.
  std::string outcome(QFuture<SyncCycleResult> cycle) {
    // Flags print as 0 or 1, so a quiet cycle that pushed two operations reads "busy=0 more=0
    // blocked=0 pushed=2 pulled=0". Expected strings must match this order and spacing exactly.
    return shown<SyncCycleResult>(std::move(cycle), [](const SyncCycleResult& r) {
      return "busy=" + std::to_string(r.busy) + " more=" + std::to_string(r.hasMore) +
             " blocked=" + std::to_string(r.blocked) + " pushed=" + std::to_string(r.pushed) +
             " pulled=" + std::to_string(r.pulled);
    });
  }

  // What `show` makes of the value, or the failure's text.
  template <typename T>
  static std::string shown(QFuture<T> future, const std::function<std::string(const T&)>& show) {
    try {
      return show(awaitHere(std::move(future)));
    } catch (const CarveloError& error) {
      return error.message().toStdString();
    } catch (const std::exception& error) {
      return error.what();
    }
  }
  std::string runCycle() { return outcome(coordinator().runOnce()); }

  // A blocked journal operation of this device with `payload`; answers its id.
  QString journal(const Json& payload) {
    // The counter is not reset by freshReplica, so ids run op-1, op-2 and so on without repeating
    // within a test.
    const QString id = QStringLiteral("op-%1").arg(++journalled_);
    // Writes the operation and its outbox entry under the same id. The creation time is fixed at
    // the clock's starting moment and does not follow advance().
    withDatabase([&](sqlite::Connection& c) {
      c.prepare(
           "INSERT INTO local_operation(id, fingerprint, type, created_at, actor_id, device_id, payload) "
           "VALUES(?, 'f', 'test', '2026-12-16T05:00:00.000Z', 'actor-1', ?, ?)")
          .bind(1, id)
          .bind(2, deviceId_)
          .bindUtf8(3, payload.dump())
          .run();
      c.prepare("INSERT INTO outbox(operation_id, shop_id, device_id) VALUES(?, 'shop-a', ?)")
          .bind(1, id)
          .bind(2, deviceId_)
          .run();
    });
    return id;
  }
  // ScriptedTranslator returns this list as it stands, whereas a payload without "wire" needs a
  // "type" and becomes a single ledger commit.
  QString journalWire(const Json& wire) { return journal({{"wire", wire}}); }

  // The service's answers.
  void status(const Json& lastSeq) { client_->respondJson(200, {{"lastSeq", lastSeq}}); }
  void pageOf(Json entries, std::int64_t nextCursor, bool hasMore = false) {
    client_->respondJson(200, {{"entries", std::move(entries)}, {"nextCursor", nextCursor}, {"hasMore", hasMore}});
  }
  void emptyPage(std::int64_t cursor = 0) { pageOf(Json::array(), cursor); }
  // Answers a push with what `results` makes of the operations pushed.
  void answerPush(std::function<Json(const Json& operations)> results) {
    // The answer is worked out when the request arrives, because the verdicts must repeat the
    // operation ids and sequence numbers found in its body.
    client_->answer([results = std::move(results)](const HttpRequest& request) {
      const Json operations = parseJson(request.body.toStdString()).at("operations");
      const std::string body = Json{{"results", results(operations)}}.dump();
      return readyFuture(HttpResponse{200, {}, QByteArray::fromStdString(body)});
    });
  }
  // Accepts every pushed operation, at journal cursors from `first` on.
  void acceptPush(std::int64_t first = 1) {
    // Cursors rise by one in the order pushed: acceptPush(5) answers three operations with 5, 6
    // and 7.
    answerPush([first](const Json& operations) {
      Json results = Json::array();
      for (std::size_t i = 0; i < operations.size(); ++i) results.push_back(verdict(operations[i], first + i));
      return results;
    });
  }

  // The clock counts microseconds, so advance(90) adds 90,000,000.
  void advance(std::int64_t seconds) { *now_ += seconds * 1000000; }
  DateTime now() const { return DateTime::fromFieldMicros(*now_, DateTimeKind::utc); }
  // Formats a moment relative to the current clock without moving it; at the start, at(60) stands
  // for 05:01:00 UTC.
  QString at(std::int64_t seconds) const { return syncTimestamp(secondsAfter(now(), seconds)); }

  // Opens its own connection to the current replica file for each call, apart from the one the
  // coordinator was given.
  void withDatabase(const std::function<void(sqlite::Connection&)>& use) {
    LocalDatabase database = LocalDatabase::open(path_);
    use(database.connection());
  }
  void sql(const char* statements) {
    withDatabase([&](sqlite::Connection& c) { c.exec(statements); });
  }
  QString text(const char* query) { return Inspector(path_).text(query); }
  QStringList texts(const char* query) { return Inspector(path_).texts(query); }

  // The query values of every request sent to `path`, e.g. the limits of the pulls.
  QStringList sent(const QString& path, const QString& item) const {
    QStringList values;
    for (const HttpRequest& request : client_->requests()) {
      // A matching request that lacks the item adds an empty string, so the list keeps one entry
      // per request to that path.
      if (request.url.path().endsWith(path)) values.append(QUrlQuery(request.url).queryItemValue(item));
    }
    return values;
  }
  QStringList paths() const {
    QStringList values;
    // Keeps the last path segment: "/v1/shops/shop-a/sync/pull" is listed as "pull".
    for (const HttpRequest& request : client_->requests()) values.append(request.url.path().section('/', -1));
    return values;
  }

  QTemporaryDir dir_;
  QString path_;
  QString deviceId_;
  // Every transport() shares this client, so queued answers and recorded requests outlast a single
  // coordinator.
  std::shared_ptr<ScriptedHttpClient> client_ = std::make_shared<ScriptedHttpClient>();
  std::shared_ptr<std::atomic<std::int64_t>> now_ = std::make_shared<std::atomic<std::int64_t>>(kStart.fieldMicros());
  std::shared_ptr<ReplicaConnection> replica_;
  std::shared_ptr<SyncCoordinator> coordinator_;
  int journalled_ = 0;
  int replicas_ = 0;
};

}  // namespace carvelo::testing
