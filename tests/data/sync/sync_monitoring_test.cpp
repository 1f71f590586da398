/*
 * Checks what the replica can tell about its own synchronization: the status summary, the evidence
 * behind a conflict, the recording of correction reviews, and one page of the bootstrap replay.
 * The cases write journal, outbox and conflict rows straight into the tables, then call functions
 * that take only the file's path and open it themselves. Where a case joins these rows,
 * operation() comes first, because the id it returns is what the delivery or the conflict refers
 * to. Only the bootstrap cases use the scripted HTTP client.
 */
#include "data/sync/sync_monitoring.h"

#include "ledger_pages.h"
#include "sync_cycle_fixture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QUuid>

#include <string>
#include <vector>

using namespace carvelo;
using namespace carvelo::testing;
namespace p = carvelo::testing::pages;

namespace sync_monitoring_test {

// With this code the evidence also lists the affected local operations, which it finds through the
// conflict's details. Other conflicts do not get that list.
const std::string kOverlap = "LOCAL_REMOTE_LEDGER_OVERLAP";

// A provisioned replica whose journal, conflicts and metadata each case sets.
class SyncMonitoringTest : public SyncCycleFixture {
 protected:
  // A journalled operation in `state`, created at `createdAt`.
  QString operation(const char* state, const Json& payload = Json::object(),
                    const char* createdAt = "2026-12-16T05:00:00.000Z", const char* lastError = nullptr) {
    // The fixture is built anew for each test, so the ids start at op-1 every time.
    const QString id = QStringLiteral("op-%1").arg(++operations_);
    withDatabase([&](sqlite::Connection& c) {
      c.prepare(
           "INSERT INTO local_operation(id, fingerprint, type, created_at, actor_id, device_id, payload) "
           "VALUES(?, 'f', 'test', ?, 'actor-1', ?, ?)")
          .bind(1, id)
          .bind(2, QString::fromLatin1(createdAt))
          .bind(3, deviceId_)
          .bindUtf8(4, payload.dump())
          .run();
      // No local sequence is given, so the database numbers the rows in the order of the calls.
      // The third operation of a test therefore has sequence 3, and the tests rely on this.
      c.prepare("INSERT INTO outbox(operation_id, shop_id, device_id, state, last_error) VALUES(?, 'shop-a', ?, ?, ?)")
          .bind(1, id)
          .bind(2, deviceId_)
          .bind(3, QString::fromLatin1(state))
          .bind(4, lastError ? std::optional<QString>(QString::fromLatin1(lastError)) : std::nullopt)
          .run();
    });
    return id;
  }

  // The status is left to the table's default, which reads back as open. The operation id may be a
  // local one or a wire id; the evidence is looked up through the wire id.
  void conflict(const QString& id, const QString& operationId, const std::string& code = "VERSION_CONFLICT",
                const std::string& details = "{}", const char* createdAt = "2026-12-16T05:00:00.000Z") {
    withDatabase([&](sqlite::Connection& c) {
      c.prepare("INSERT INTO conflict(id, operation_id, code, details, created_at) VALUES(?, ?, ?, ?, ?)")
          .bind(1, id)
          .bind(2, operationId)
          .bindUtf8(3, code)
          .bindUtf8(4, details)
          .bind(5, QString::fromLatin1(createdAt))
          .run();
    });
  }

  // The wire delivery of a journalled operation.
  void delivered(const QString& wireId, const QString& localOperation, int sequence) {
    // Part 0 of 1: the local operation was sent as a single wire operation. This row is the only
    // link from a wire id back to the journal.
    withDatabase([&](sqlite::Connection& c) {
      c.prepare(
           "INSERT INTO wire_outbox(sequence, wire_id, local_operation_id, part_index, part_count, operation) "
           "VALUES(?, ?, ?, 0, 1, '{}')")
          .bind(1, sequence)
          .bind(2, wireId)
          .bind(3, localOperation)
          .run();
    });
  }

  LocalSyncStatus status() { return awaitHere(readLocalSyncStatus(path_)); }
  Json evidence(const QString& id) { return awaitHere(readConflictEvidence(path_, id)); }

  // The review's id, or "refused: <message>".
  std::string review(const QString& conflictId, const QString& reason) {
    // Only the library's own errors become text. Any other exception leaves the helper and fails
    // the test.
    try {
      return awaitHere(prepareConflictReview(path_, conflictId, reason)).toStdString();
    } catch (const CarveloError& error) {
      return "refused: " + error.message().toStdString();
    }
  }

  int operations_ = 0;
};

// Puts each row on one line so that whole lists can be compared in order. A missing error is shown
// as a marker, which keeps it apart from an empty one.
std::vector<std::string> operationsOf(const LocalSyncStatus& status) {
  std::vector<std::string> rows;
  for (const LocalOperationSummary& row : status.recentOperations) {
    rows.push_back((row.operationId + "|" + QString::number(row.localSequence) + "|" + row.state + "|" +
                    row.lastError.value_or(QStringLiteral("<none>")) + "|" + row.type + "|" + row.createdAt)
                       .toStdString());
  }
  return rows;
}

std::vector<std::string> conflictsOf(const LocalSyncStatus& status) {
  std::vector<std::string> rows;
  for (const ConflictSummary& row : status.conflicts) {
    rows.push_back(
        (row.id + "|" + row.operationId + "|" + row.code + "|" + row.status + "|" + row.createdAt).toStdString());
  }
  return rows;
}

// A space follows each count, so the expected texts end with one. The pairs keep the order in
// which the status gives them, and the tests expect the states in alphabetical order.
std::string countsOf(const LocalSyncStatus& status) {
  std::string text;
  for (const auto& [state, count] : status.outboxCounts)
    text += state.toStdString() + "=" + std::to_string(count) + " ";
  return text;
}

// The fixture has provisioned the shop and device ids, but no cycle or bootstrap has run. The last
// two values must then be absent, not empty texts.
TEST_F(SyncMonitoringTest, AnEmptyProvisionedWorkspaceReadsAsEmptyListsAndNothingOptional) {
  const LocalSyncStatus read = status();
  EXPECT_EQ(read.shopId, "shop-a");
  EXPECT_EQ(read.deviceId, deviceId_);
  EXPECT_TRUE(read.outboxCounts.isEmpty());
  EXPECT_TRUE(read.recentOperations.isEmpty());
  EXPECT_TRUE(read.conflicts.isEmpty());
  EXPECT_FALSE(read.lastSuccessfulSync);
  EXPECT_FALSE(read.bootstrapStatus);
}

TEST_F(SyncMonitoringTest, ReadsCountsNewestOperationsConflictsBootstrapAndLastSync) {
  const QString first = operation("accepted", Json::object(), "2026-12-16T05:00:00.000Z");
  const QString second = operation("pending", Json::object(), "2026-12-16T05:01:00.000Z", "HTTP_503");
  const QString third = operation("accepted", Json::object(), "2026-12-16T05:02:00.000Z");
  // Equal times are listed by id; the newest time comes first.
  conflict("c-b", first, "VERSION_CONFLICT", "{}", "2026-12-16T06:00:00.000Z");
  conflict("c-a", second, "VERSION_CONFLICT", "{}", "2026-12-16T06:00:00.000Z");
  conflict("c-z", third, "VERSION_CONFLICT", "{}", "2026-12-16T05:00:00.000Z");
  conflict("c-c", third, "VERSION_CONFLICT", "{}", "2026-12-16T07:00:00.000Z");
  sql("INSERT INTO bootstrap_state(id, status) VALUES(1, 'building');"
      "INSERT INTO metadata(key, value) VALUES('lastSuccessfulSync', '2026-12-16T05:03:00.000Z')");

  const LocalSyncStatus read = status();
  EXPECT_EQ(countsOf(read), "accepted=2 pending=1 ");
  EXPECT_EQ(operationsOf(read), (std::vector<std::string>{
                                    (third + "|3|accepted|<none>|test|2026-12-16T05:02:00.000Z").toStdString(),
                                    (second + "|2|pending|HTTP_503|test|2026-12-16T05:01:00.000Z").toStdString(),
                                    (first + "|1|accepted|<none>|test|2026-12-16T05:00:00.000Z").toStdString(),
                                }));
  EXPECT_EQ(conflictsOf(read), (std::vector<std::string>{
                                   ("c-c|" + third + "|VERSION_CONFLICT|open|2026-12-16T07:00:00.000Z").toStdString(),
                                   ("c-a|" + second + "|VERSION_CONFLICT|open|2026-12-16T06:00:00.000Z").toStdString(),
                                   ("c-b|" + first + "|VERSION_CONFLICT|open|2026-12-16T06:00:00.000Z").toStdString(),
                                   ("c-z|" + third + "|VERSION_CONFLICT|open|2026-12-16T05:00:00.000Z").toStdString(),
                               }));
  // The details are passed on as stored text. They are checked apart from the joined line, which
  // leaves them out.
  EXPECT_EQ(read.conflicts.front().details, "{}");
  EXPECT_EQ(read.bootstrapStatus, QStringLiteral("building"));
  EXPECT_EQ(read.lastSuccessfulSync, QStringLiteral("2026-12-16T05:03:00.000Z"));
}

TEST_F(SyncMonitoringTest, ListsStopAtTwentyFiveRowsWhileTheCountsCoverEveryRow) {
  // Even numbers are blocked and odd ones pending, which gives 15 of each. The counts must include
  // the five rows that the list leaves out.
  for (int i = 0; i < 30; ++i) {
    const QString id = operation(i % 2 ? "pending" : "blocked");
    // The number is padded to two digits because all the times are equal and the ids are then
    // compared as text. Without the zero, c-10 would come before c-2.
    conflict(QStringLiteral("c-%1").arg(i, 2, 10, QLatin1Char('0')), id);
  }
  const LocalSyncStatus read = status();
  EXPECT_EQ(countsOf(read), "blocked=15 pending=15 ");
  ASSERT_EQ(read.recentOperations.size(), 25);
  EXPECT_EQ(read.recentOperations.front().localSequence, 30);
  // Of the sequences 1 to 30 the newest 25 are listed, so the last one is 30 - 25 + 1 = 6.
  EXPECT_EQ(read.recentOperations.back().localSequence, 6);
  ASSERT_EQ(read.conflicts.size(), 25);
  EXPECT_EQ(read.conflicts.front().id, "c-00");
  EXPECT_EQ(read.conflicts.back().id, "c-24");
}

TEST_F(SyncMonitoringTest, AWorkspaceWithoutShopOrDeviceIdIsUninitialized) {
  struct Case {
    const char* name;
    std::function<void(const QString& path)> prepare;
  };
  const std::vector<Case> cases = {
      {"never provisioned", [](const QString& path) { LocalDatabase::open(path); }},
      {"no file at all", [](const QString&) {}},
      {"device id lost",
       [](const QString& path) {
         // Executing without a command only provisions the workspace. Deleting the device id
         // afterwards leaves a replica that still has its shop, to show that one of the two ids is
         // not enough.
         WorkspaceWriteTransaction::execute(path, shopA(), workspaceNow(), std::nullopt);
         LocalDatabase::open(path).connection().exec("DELETE FROM metadata WHERE key='deviceId'");
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own path, since the read itself creates the file and would spoil the case
    // without one.
    const QString path = dir_.filePath(QStringLiteral("unprovisioned-%1.sqlite").arg(++n));
    c.prepare(path);
    EXPECT_THROW(awaitHere(readLocalSyncStatus(path)), UninitializedLocalWorkspace);
    // Reading migrates, so the file is there afterwards.
    EXPECT_TRUE(QFile::exists(path));
  }
}

TEST_F(SyncMonitoringTest, EvidenceJoinsTheWireDeliveryAndItsJournalPayload) {
  // The outer payload key is part of the journal's own format, so localEvidence shows the whole
  // stored object and not just the command inside it.
  const QString local = operation("conflict", Json{{"payload", {{"invoice", "INV-1"}}}});
  delivered(QStringLiteral("wire-1"), local, 1);
  conflict(QStringLiteral("c-1"), QStringLiteral("wire-1"), "VERSION_CONFLICT", R"({"why":"stale"})");
  // No delivery has this wire id, so nothing can be joined to the conflict.
  conflict(QStringLiteral("c-2"), QStringLiteral("wire-unknown"));

  const Json joined = evidence(QStringLiteral("c-1"));
  // The conflict's details remain a string with JSON inside, while the journal payload is parsed
  // into a nested object.
  EXPECT_EQ(joined.dump(), Json::parse(R"({"id":"c-1","operation_id":"wire-1","code":"VERSION_CONFLICT",
      "details":"{\"why\":\"stale\"}","status":"open","created_at":"2026-12-16T05:00:00.000Z",
      "local_operation_id":")" + local.toStdString() +
                                       R"(","localEvidence":{"payload":{"invoice":"INV-1"}}})")
                               .dump());

  // The conflict is still returned when no delivery matches. Its joined columns are then null and
  // the raw payload key remains; with a match, localEvidence takes the place of that key.
  const Json unmatched = evidence(QStringLiteral("c-2"));
  EXPECT_TRUE(unmatched.at("local_operation_id").is_null());
  EXPECT_TRUE(unmatched.at("payload").is_null());
  EXPECT_FALSE(unmatched.contains("localEvidence"));
  EXPECT_FALSE(unmatched.contains("affectedLocalOperations"));
}

TEST_F(SyncMonitoringTest, EvidenceOfAnUnknownIdOrUnreadableDetailsFails) {
  // The overlap code matters here: its details have to be parsed to find the incoming entries, so
  // text that is not JSON cannot be skipped.
  conflict(QStringLiteral("c-bad"), QStringLiteral("wire-1"), kOverlap, "not json");
  EXPECT_THROW(evidence(QStringLiteral("c-missing")), StateError);
  EXPECT_ANY_THROW(evidence(QStringLiteral("c-bad")));
}

// A local operation that wrote the sale, under the global id the registry gave it.
Json saleWrite(const char* localId, const char* globalId) {
  // The record effects name the sale by its local id, while incoming entries use the global one.
  // The identities map is what connects the two, so an overlap can be found only through it.
  return {{"payload", {{"sale", localId}}},
          {"recordEffects", Json::array({{{"collection", "sales"}, {"recordId", localId}}})},
          {"syncContext", {{"identities", {{"sales", {{localId, globalId}}}}}}}};
}

Json overlapDetails(Json entries) {
  return {{"reviewRequired", true}, {"cursor", 4}, {"incomingEntries", std::move(entries)}};
}

// An operation is listed when it is not accepted and wrote a record that an incoming entry also
// touches. Here op-1 and op-5 qualify through sale-1 and sale-3.
TEST_F(SyncMonitoringTest, AnOverlapNamesTheUnacceptedLocalOperationsOfTheRecordsItBrought) {
  const QString pending = operation("pending", saleWrite("sale-1", "g-sale-1"));
  operation("accepted", saleWrite("sale-1", "g-sale-1"));  // accepted: never affected
  operation("blocked", saleWrite("sale-2", "g-sale-2"));   // another record
  Json noIdentities = saleWrite("sale-1", "g-sale-1");
  // This operation wrote sale-1 as well, but without the map its local id cannot be matched to
  // g-sale-1. It is left out and does not cause an error.
  noIdentities["syncContext"] = Json::object();
  operation("blocked", noIdentities);
  const QString inConflict = operation("conflict", saleWrite("sale-3", "g-sale-3"));

  const Json entries = Json::array({
      {{"cursor", 5}, {"effects", Json::array({p::effect("sales", {{"id", "g-sale-1"}})})}},
      {{"cursor", 6}},  // no effects: adds nothing
      {{"cursor", 7}, {"effects", Json::array({p::effect("sales", {{"id", "g-sale-3"}})})}},
  });
  conflict(QStringLiteral("inbound-review:x"), QStringLiteral("x"), kOverlap, overlapDetails(entries).dump());
  const Json affected = evidence(QStringLiteral("inbound-review:x")).at("affectedLocalOperations");
  ASSERT_EQ(affected.size(), 2u);
  // The later operation, op-5, is listed before op-1, although the entry that touches its sale
  // comes last on the page.
  EXPECT_EQ(affected[0].at("operationId"), inConflict.toStdString());
  EXPECT_EQ(affected[0].at("state"), "conflict");
  // The command is the inner payload of the journal entry, without the effects and the sync
  // context around it.
  EXPECT_EQ(affected[1].dump(), (Json{{"operationId", pending.toStdString()},
                                      {"state", "pending"},
                                      {"type", "test"},
                                      {"command", {{"sale", "sale-1"}}},
                                      {"recordEffects", saleWrite("sale-1", "g-sale-1").at("recordEffects")}})
                                    .dump());

  conflict(QStringLiteral("inbound-review:y"), QStringLiteral("y"), kOverlap,
           overlapDetails(Json::array({{{"cursor", 8}}})).dump());
  // An overlap that matches nothing still has the key, with an empty list. Conflicts of other
  // kinds do not have the key at all.
  EXPECT_EQ(evidence(QStringLiteral("inbound-review:y")).at("affectedLocalOperations"), Json::array());
}

// The length is checked after trimming: 500 letters with two spaces before and a line break after
// are 503 units, yet they are accepted and stored as 500. A reason made only of white space
// becomes empty and is refused.
TEST_F(SyncMonitoringTest, AReviewReasonIsTrimmedAndMustHoldOneToFiveHundredUnits) {
  conflict(QStringLiteral("c-1"), QStringLiteral("wire-1"));
  const std::string refused = "refused: A review reason of 1–500 characters is required.";
  struct Case {
    QString reason;
    std::string stored;  // "" when refused
  };
  // A QChar holds a single UTF-16 unit, so the long texts outside the basic plane are built in two
  // steps: 250 placeholder units first, then each is replaced by a character of two units, which
  // gives 500.
  const std::vector<Case> cases = {
      {QString(), ""},
      {QStringLiteral(" \t\n "), ""},
      {QString(500, QLatin1Char('r')), std::string(500, 'r')},
      {QStringLiteral("  ") + QString(500, QLatin1Char('s')) + QStringLiteral("\n"), std::string(500, 's')},
      {QString(501, QLatin1Char('t')), ""},
      // 250 characters outside the basic plane are 500 UTF-16 units; one more is 502.
      {QString(250, QChar(0xD83D)).replace(QChar(0xD83D), QStringLiteral("\U0001F48A")),
       QString(250, QChar(0xD83D)).replace(QChar(0xD83D), QStringLiteral("\U0001F48A")).toStdString()},
      {QString(251, QChar(0xD83D)).replace(QChar(0xD83D), QStringLiteral("\U0001F48A")), ""},
      {QStringLiteral("  Stock counted twice  "), "Stock counted twice"},
  };
  // Counts the reasons accepted so far. Comparing it with the table after each case shows that a
  // refusal writes no row, and that one conflict may have several reviews.
  int recorded = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.empty() ? "refused" : c.stored.substr(0, 20));
    const std::string outcome = review(QStringLiteral("c-1"), c.reason);
    if (c.stored.empty()) {
      EXPECT_EQ(outcome, refused);
    } else {
      ++recorded;
      // The outcome of an accepted review is its id, which must be a random UUID. A refusal text
      // would not parse as one and fails here.
      const QUuid id(QString::fromStdString(outcome));
      EXPECT_EQ(id.version(), QUuid::Random) << outcome;
      EXPECT_EQ(Inspector(path_)
                    .text(("SELECT reason FROM correction_review WHERE id='" + outcome + "'").c_str())
                    .toStdString(),
                c.stored);
    }
    EXPECT_EQ(text("SELECT COUNT(*) FROM correction_review").toInt(), recorded);
  }
}

TEST_F(SyncMonitoringTest, AReviewRowNamesItsConflictAndAnUnknownConflictWritesNothing) {
  conflict(QStringLiteral("c-1"), QStringLiteral("wire-1"));
  // The reason is valid, so the refusal can only come from the missing conflict. The row count
  // that follows shows that nothing was written before the check.
  EXPECT_EQ(review(QStringLiteral("c-missing"), QStringLiteral("Counted twice")), "refused: Unknown conflict.");
  EXPECT_EQ(text("SELECT COUNT(*) FROM correction_review"), "0");

  const std::string id = review(QStringLiteral("c-1"), QStringLiteral("Counted twice"));
  // A new review is not linked to any correcting operation. The null is replaced by a marker
  // because it would otherwise turn the whole joined text into null.
  const QStringList row = texts(("SELECT conflict_id || '|' || status || '|' || IFNULL(linked_operation_id, '<null>') "
                                 "|| '|' || created_at FROM correction_review WHERE id='" +
                                 id + "'")
                                    .c_str());
  ASSERT_EQ(row.size(), 1);
  const QStringList fields = row.front().split(QLatin1Char('|'));
  EXPECT_EQ(fields.mid(0, 3), (QStringList{"c-1", "reviewRequired", "<null>"}));
  // The call takes no clock, so the time cannot be known in advance and only its form is checked:
  // UTC with three decimals. The anchors make the pattern cover the whole text, including a
  // possible line break at the end.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("\\A\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z\\z"))
                  .match(fields.at(3))
                  .hasMatch())
      << fields.at(3).toStdString();
}

// Reuses the replica and the scripted client to run a single page of the bootstrap through the
// function that builds its own transport from a base address and a token.
class BootstrapPageTest : public SyncMonitoringTest {
 protected:
  // Gives the progress as text, or the failure's message, so that both can be compared in the same
  // way. The done flag prints as 0 or 1.
  std::string page(const QString& base, const QString& shop = QStringLiteral("shop-a")) {
    // The factory captures this copy and not the fixture, so the client stays alive for as long as
    // the factory is held.
    const std::shared_ptr<ScriptedHttpClient> client = client_;
    return shown<BootstrapProgress>(
        bootstrapLedgerPage(deviceId_, QUrl(base), QStringLiteral("token-1"), path_, shop, [client] { return client; }),
        [](const BootstrapProgress& p) {
          return "cursor=" + std::to_string(p.cursor) + " pin=" + std::to_string(p.pinnedCursor) +
                 " done=" + std::to_string(p.done);
        });
  }
  // Must be queued first, since the capabilities are asked for before the page itself.
  void capabilities() {
    client_->respondJson(200,
                         {{"v2Ready", true}, {"bootstrap", "journalReplayPinnedV2"}, {"timezone", "Asia/Kathmandu"}});
  }
};

TEST_F(BootstrapPageTest, RunsOnePageOfTheReplayWithTheGivenTokenOnEveryRequest) {
  capabilities();
  client_->respondJson(200, {{"entries", Json::array({p::entry(1, p::stock())})},
                             {"nextCursor", 1},
                             {"hasMore", true},
                             {"contractVersion", 2},
                             {"pinnedCursor", 3}});
  // The page ends at cursor 1 while the replay is pinned at 3 and has more to come, so it is not
  // done.
  EXPECT_EQ(page(QStringLiteral("https://api.carvelo.test")), "cursor=1 pin=3 done=0");
  EXPECT_EQ(paths(), (QStringList{"capabilities", "bootstrap"}));
  EXPECT_EQ(sent("bootstrap", "limit"), QStringList{"100"});
  for (const HttpRequest& request : client_->requests()) {
    EXPECT_EQ(request.headers.contains({"Authorization", "Bearer token-1"}), true)
        << request.url.toString().toStdString();
  }
  // The pin is stored together with the building status, so it is still there after this call
  // returns. A cycle refuses to run while the status is building.
  EXPECT_EQ(text("SELECT status || '|' || pinned_cursor FROM bootstrap_state"), "building|3");
}

TEST_F(BootstrapPageTest, TheTransportsAndTheBootstrapsChecksStillApply) {
  // Each of these three calls breaks a different rule: a plain HTTP address, a shop id with a
  // slash, and a well-formed shop id that is not the one in this replica.
  EXPECT_EQ(page(QStringLiteral("http://api.carvelo.test")),
            "Synchronization requires HTTPS; only explicitly enabled loopback development HTTP is allowed.");
  EXPECT_EQ(page(QStringLiteral("https://api.carvelo.test"), QStringLiteral("shop/b")),
            "Invalid synchronization identity.");
  EXPECT_EQ(page(QStringLiteral("https://api.carvelo.test"), QStringLiteral("shop-b")), "Bootstrap identity mismatch.");
  // All three refusals come before any network traffic, so the token has not been sent anywhere.
  EXPECT_TRUE(client_->requests().isEmpty());
  // The service refuses the token: the page fails with the transport's refusal.
  client_->respond(401);
  // The 401 is the only answer queued, so the refusal is met on the first request and the page
  // goes no further.
  EXPECT_EQ(page(QStringLiteral("https://api.carvelo.test")),
            "Synchronization request failed (HTTP 401). Pending data is retained.");
}

}  // namespace sync_monitoring_test
