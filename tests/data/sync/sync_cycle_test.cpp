/*
 * Runs whole synchronization cycles against a real SQLite replica and a scripted HTTP client. A
 * test queues the service's answers in the order the cycle will ask for them: status, then pull,
 * then push and a second pull if parts are due. It then runs the cycle and compares the outcome
 * text, the requested paths and the rows left in the database. The outcome is either a summary of
 * counts or the failure's message, so one string comparison covers both. An answer queued for a
 * request that is not made would be left for the next cycle, so the tables of cases queue only
 * what each case uses.
 */
#include "data/sync/sync_coordinator.h"

#include "data/hosted/sync_http_exception.h"
#include "data/sync/sqlite_replica_registry.h"
#include "ledger_pages.h"
#include "own_echo.h"
#include "sync_cycle_fixture.h"

#include <gtest/gtest.h>

#include <string>

using namespace carvelo;
using namespace carvelo::testing;
namespace p = carvelo::testing::pages;

namespace sync_cycle_test {

// The summary of a cycle that got the lease, ran to its end and moved nothing. It is also the
// success marker in the case tables, where a test compares a case's outcome with it to decide
// which answers to queue.
const std::string kIdle = "busy=0 more=0 blocked=0 pushed=0 pulled=0";
const std::string kBusy = "busy=1 more=0 blocked=0 pushed=0 pulled=0";
const std::string kSequenceLost =
    "Device sequence cannot be recovered from this replica. Stop and reconcile; do not invent operation identities.";

class SyncCycleTest : public SyncCycleFixture {};

// With nothing staged there is no push, and without a push there is no second pull, so two
// requests are the whole cycle. The stamp is compared exactly, which works because the fixture's
// clock moves only when a test advances it.
TEST_F(SyncCycleTest, AnIdleCycleAsksStatusAndOnePageThenStampsAndGivesTheLeaseBack) {
  status(0);
  emptyPage();
  EXPECT_EQ(runCycle(), kIdle);
  EXPECT_EQ(paths(), (QStringList{"status", "pull"}));
  EXPECT_EQ(sent("pull", "limit"), QStringList{"100"});
  EXPECT_EQ(text("SELECT value FROM metadata WHERE key='lastSuccessfulSync'"), syncTimestamp(now()));
  EXPECT_EQ(text("SELECT COUNT(*) FROM sync_lease"), "0");
}

// The identity check belongs to create, so a coordinator for the wrong shop never exists and no
// cycle has to be run to see the refusal.
TEST_F(SyncCycleTest, ATransportOfAnotherShopIsRefused) {
  replica_ = std::make_shared<ReplicaConnection>(path_);
  try {
    awaitHere(
        SyncCoordinator::create(replica_, transport(QStringLiteral("shop-b")), std::make_shared<ScriptedTranslator>()));
    // Reached only when create returns normally. Without it, a missing exception would let the
    // test pass.
    FAIL() << "created";
  } catch (const StateError& error) {
    EXPECT_EQ(error.message(), "Transport identity must match the opened SQLite workspace.");
  }
}

TEST_F(SyncCycleTest, ASecondCycleWhileOneRunsIsBusyAtOnce) {
  // The status answer is held back, which keeps the first cycle suspended in the middle of its
  // work while the second one is started.
  PendingResult<HttpResponse> held = client_->hold();
  QFuture<SyncCycleResult> first = coordinator().runOnce();
  // The recorded request proves that the first cycle is past its start. Starting the second one
  // earlier could let it run before the first is under way.
  waitUntil([&] { return client_->requests().size() == 1; });
  QFuture<SyncCycleResult> second = coordinator().runOnce();
  // The busy answer must be there on return, without waiting for the event loop or for the first
  // cycle.
  ASSERT_TRUE(second.isFinished());
  EXPECT_EQ(outcome(second), kBusy);
  // Queued before the held answer is released, because the first cycle asks for its page as soon
  // as it resumes.
  emptyPage();
  held.complete(HttpResponse{200, {}, R"({"lastSeq":0})"});
  EXPECT_EQ(outcome(first), kIdle);
}

// The end of a lease is exclusive. A row that ends one second from now still blocks the cycle,
// while one that ends exactly now counts as lapsed and may be taken over.
TEST_F(SyncCycleTest, AnUnexpiredLeaseOfAnotherOwnerIsBusyAndStays) {
  const struct {
    const char* name;
    std::int64_t endsIn;
    std::string outcome;
    QString leaseLeft;
  } cases[] = {
      {"unexpired", 1, kBusy, QStringLiteral("other")},
      {"lapsed", 0, kIdle, QString()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sql("DELETE FROM sync_lease");
    withDatabase([&](sqlite::Connection& db) {
      db.prepare("INSERT INTO sync_lease(id, owner, expires_at) VALUES(1, 'other', ?)").bind(1, at(c.endsIn)).run();
    });
    // Only the lapsed case gets as far as the service. Its cycle replaces the other owner's row
    // and deletes its own at the end, so no owner is left to read.
    if (c.endsIn == 0) {
      status(0);
      emptyPage();
    }
    EXPECT_EQ(runCycle(), c.outcome);
    EXPECT_EQ(text("SELECT owner FROM sync_lease"), c.leaseLeft);
  }
}

TEST_F(SyncCycleTest, ALeaseThatLapsesWhileTheServiceAnswersStopsTheCycle) {
  // The clock jumps by the full lease length while the status request is being answered, so the
  // lease taken at the start ends exactly now. The cycle has to notice this before its next step,
  // which is why no pull follows, and the lapsed row is still removed.
  client_->answer([this](const HttpRequest&) {
    advance(SyncLease::kSeconds);
    return readyFuture(HttpResponse{200, {}, R"({"lastSeq":0})"});
  });
  EXPECT_EQ(runCycle(), "Synchronization lease expired or changed owner; this worker stopped.");
  EXPECT_EQ(paths(), QStringList{"status"});
  EXPECT_EQ(text("SELECT COUNT(*) FROM sync_lease"), "0");
}

// A missing bootstrap row, as in the other tests, or one marked ready lets a cycle run. With
// building or failed the cycle ends before it sends a single request.
TEST_F(SyncCycleTest, AnUnfinishedBootstrapStopsBeforeTheLease) {
  const struct {
    const char* status;
    std::string outcome;
  } cases[] = {
      {"ready", kIdle},
      {"building", "Resume pinned bootstrap before ordinary synchronization."},
      {"failed", "Resume pinned bootstrap before ordinary synchronization."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    withDatabase([&](sqlite::Connection& db) {
      db.prepare("INSERT OR REPLACE INTO bootstrap_state(id, status) VALUES(1, ?)").bind(1, QString(c.status)).run();
    });
    // The client keeps its requests across the cases, so each case counts only what it added: two
    // for a full idle cycle, none for a refused one.
    const qsizetype before = client_->requests().size();
    if (c.outcome == kIdle) {
      status(0);
      emptyPage();
    }
    EXPECT_EQ(runCycle(), c.outcome);
    EXPECT_EQ(client_->requests().size() - before, c.outcome == kIdle ? 2 : 0);
  }
}

// The service's last sequence must be at least the highest settled part and at most the highest
// staged one. With parts 1 and 2 accepted and 3 to 5 pending, 2 is allowed and 1 is not, since the
// service would have forgotten a part it had settled. With five pending parts, 6 is refused
// because this replica never staged it. With an empty outbox only 0 fits.
TEST_F(SyncCycleTest, TheServiceSequenceMustLieBetweenTheSettledAndTheStagedParts) {
  const struct {
    const char* name;
    int pending;
    int accepted;
    Json lastSeq;
    bool recovered;
  } cases[] = {
      {"empty outbox, 0", 0, 0, 0, true}, {"empty outbox, 1", 0, 0, 1, false},  {"five pending, 0", 5, 0, 0, true},
      {"five pending, 5", 5, 0, 5, true}, {"five pending, 6", 5, 0, 6, false},  {"two settled, 1", 3, 2, 1, false},
      {"two settled, 2", 3, 2, 2, true},  {"not an integer", 0, 0, "0", false}, {"absent", 0, 0, Json(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    freshReplica();
    // Sequences start at 1 and the settled parts come first, so accepted = 2 with pending = 3
    // gives five rows, of which 1 and 2 are accepted. Only those carry a cursor, 1001 and 1002.
    for (int i = 1; i <= c.pending + c.accepted; ++i) {
      const QString op = journalWire(intents(1));
      withDatabase([&](sqlite::Connection& db) {
        // Parts that wait for a retry, so that a cycle that goes on pushes nothing.
        db.prepare(
              "INSERT INTO wire_outbox(sequence, wire_id, local_operation_id, part_index, part_count, operation, "
              "state, cursor, next_attempt_at) VALUES(?, ?, ?, 0, 1, '{}', ?, ?, '2099-01-01T00:00:00.000Z')")
            .bind(1, i)
            .bind(2, QStringLiteral("w-%1-%2").arg(i).arg(op))
            .bind(3, op)
            .bind(4, QString::fromLatin1(i <= c.accepted ? "accepted" : "pending"))
            .bind(5, i <= c.accepted ? std::optional<QString>(QString::number(1000 + i)) : std::nullopt)
            .run();
        // A journalled operation stays blocked until it is staged. These already have their wire
        // part, so they are put in the state that staging leaves behind.
        db.exec("UPDATE outbox SET state='pending'");
      });
    }
    // A null Json stands for an answer without the field at all. The text "0" takes the other
    // branch and is sent as it is, to show that a numeric string is not accepted as an integer.
    if (c.lastSeq.is_null()) {
      client_->respondJson(200, Json::object());
    } else {
      status(c.lastSeq);
    }
    // A refused sequence ends the cycle before the pull, so a page queued for it would be left
    // over for the next case.
    if (c.recovered) emptyPage();
    EXPECT_EQ(runCycle(), c.recovered ? kIdle : kSequenceLost);
  }
}

// While the service has more pages, local work waits. The page is applied and the checkpoint moves
// to 1, but the journalled operation stays blocked, nothing is pushed, and the sync time is not
// stamped because the replica is not yet up to date.
TEST_F(SyncCycleTest, AFirstPageWithMoreEndsTheCycleWithoutStagingOrStamp) {
  journalWire(intents(1));
  status(0);
  Json page = p::page({p::entry(1, p::stock())});
  page["hasMore"] = true;
  client_->respondJson(200, page);
  EXPECT_EQ(runCycle(), "busy=0 more=1 blocked=0 pushed=0 pulled=1");
  EXPECT_EQ(text("SELECT state FROM outbox"), "blocked");
  EXPECT_EQ(text("SELECT COUNT(*) FROM metadata WHERE key='lastSuccessfulSync'"), "0");
  EXPECT_EQ(text("SELECT cursor FROM sync_checkpoint"), "1");
}

// The limit is halved with integer division: 100, 50, 25, 12, 6, 3, 1. When even a single entry is
// too large there is nothing left to halve and the cycle fails. The second case starts at 100
// again, so a reduced limit does not outlive its cycle.
TEST_F(SyncCycleTest, PagesTooLargeAreAskedForAgainAtHalfTheLimit) {
  // One byte over the bound. The size alone has to trigger the smaller request, as the content is
  // just spaces.
  const QByteArray tooLarge(SyncTransport::kMaxResponseBytes + 1, ' ');
  const struct {
    const char* name;
    int tooLargeAnswers;
    QStringList limits;
    std::string outcome;
  } cases[] = {
      {"third fits", 2, {"100", "50", "25"}, kIdle},
      {"never fits",
       7,
       {"100", "50", "25", "12", "6", "3", "1"},
       "Synchronization response exceeds the bounded page size."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The limits sent by earlier cases stay in the client's record, so the comparison starts after
    // them.
    const qsizetype before = sent("pull", "limit").size();
    status(0);
    for (int i = 0; i < c.tooLargeAnswers; ++i) client_->respond(200, tooLarge);
    if (c.outcome == kIdle) emptyPage();
    EXPECT_EQ(runCycle(), c.outcome);
    EXPECT_EQ(sent("pull", "limit").mid(before), c.limits);
  }
}

// Operations are staged in local order and none may overtake an earlier one. The second cannot be
// translated and keeps the reason in last_error. The third would translate, but stays blocked
// without an error of its own because staging stopped before it.
TEST_F(SyncCycleTest, StagingStopsAtAnUntranslatableOperationAndStillPushesTheFirst) {
  journalWire(intents(1));
  journal({{"refuse", true}});
  journalWire(intents(1));
  status(0);
  emptyPage();
  acceptPush();
  // Answers the second pull, which follows a successful push within the same cycle.
  pageOf(Json::array(), 0);
  EXPECT_EQ(runCycle(), "busy=0 more=0 blocked=1 pushed=1 pulled=0");
  EXPECT_EQ(texts("SELECT state || ' ' || IFNULL(last_error, '-') FROM outbox ORDER BY local_sequence"),
            (QStringList{"accepted -", "blocked unknownCommand: The command is unknown.", "blocked -"}));
  EXPECT_EQ(texts("SELECT local_operation_id || ' ' || sequence || ' ' || state FROM wire_outbox"),
            QStringList{"op-1 1 accepted"});
  EXPECT_EQ(paths(), (QStringList{"status", "pull", "push", "pull"}));
}

// Two kinds of failure are told apart. A translation with no parts, too many parts or an oversized
// part throws, which fails the cycle and leaves last_error null. An unknown wire type is a finding
// about the operation, so the cycle ends normally with blocked=1 and the reason is stored. In both
// kinds no part is left in wire_outbox, not even the ones that were valid.
TEST_F(SyncCycleTest, AnOperationThatCannotBeStagedFailsTheCycleAndStaysBlocked) {
  const struct {
    const char* name;
    Json wire;
    std::string failure;
    const char* lastError;
  } cases[] = {
      {"101 parts", intents(101), "A complete nonempty bounded wire translation is required.", "<null>"},
      {"no parts", Json::array(), "A complete nonempty bounded wire translation is required.", "<null>"},
      {"past the request bound", Json::array({intent("sale.create", 1048576)}), "Wire operation exceeds request bound.",
       "<null>"},
      {"unknown wire type", intents(2, "sale.delete"), "busy=0 more=0 blocked=1 pushed=0 pulled=0",
       "UNSUPPORTED_FULL_TRANSLATION: A complete compatible translation is required."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    freshReplica();
    journalWire(c.wire);
    status(0);
    emptyPage();
    EXPECT_EQ(runCycle(), c.failure);
    EXPECT_EQ(texts("SELECT state FROM outbox"), QStringList{"blocked"});
    EXPECT_EQ(text("SELECT IFNULL(last_error, '<null>') FROM outbox"), c.lastError);
    EXPECT_EQ(text("SELECT COUNT(*) FROM wire_outbox"), "0");
  }
}

// Parts leave in sequence order, and the first one that is not due holds back those behind it. If
// the first waits, nothing is pushed although the other two are due; if the second waits, only the
// first goes. A retry time that is null or past counts as due.
TEST_F(SyncCycleTest, APushCarriesTheDuePartsUpToTheRequestBound) {
  // Three parts of about 400 KB: the first two fit one push, the third waits.
  const struct {
    const char* name;
    const char* firstRetry;
    const char* secondRetry;
    std::size_t padding;
    std::int64_t pushed;
  } cases[] = {
      {"all due, split at the bound", nullptr, nullptr, 400000, 2},
      {"first waits", "+", nullptr, 10, 0},
      {"second waits", nullptr, "+", 10, 1},
      {"retries due", "-", "-", 10, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    freshReplica();
    for (int i = 0; i < 3; ++i) journalWire(Json::array({intent("sale.create", c.padding)}));
    // Staged by a cycle whose push fails, so every part has a retry to adjust.
    status(0);
    emptyPage();
    client_->dropConnection();
    // This has to stop the test when it fails, because the code below indexes three staged
    // sequences.
    ASSERT_EQ(runCycle(), "The connection was closed.");
    // A plus gives a time one second ahead of the test clock, a minus one second behind it, and no
    // mark clears the retry time.
    const auto retryAt = [&](const char* mark) -> std::optional<QString> {
      if (!mark) return std::nullopt;
      return at(std::string(mark) == "+" ? 1 : -1);
    };
    // The third part is due in every case, so whether it is pushed depends only on the size and on
    // the parts before it.
    const std::optional<QString> marks[] = {retryAt(c.firstRetry), retryAt(c.secondRetry), std::nullopt};
    const QStringList sequences = texts("SELECT sequence FROM wire_outbox ORDER BY sequence");
    withDatabase([&](sqlite::Connection& db) {
      sqlite::Statement set = db.prepare("UPDATE wire_outbox SET next_attempt_at=? WHERE sequence=?");
      for (int i = 0; i < 3; ++i) {
        // SQLite does not allow new values to be bound to a statement that has been stepped until
        // it is reset.
        set.reset();
        set.bind(1, marks[i]).bind(2, sequences.at(i).toLongLong());
        set.run();
      }
    });
    status(0);
    emptyPage();
    // With no part due the cycle skips both the push and the pull after it, so neither answer is
    // queued.
    if (c.pushed > 0) {
      acceptPush();
      emptyPage();
    }
    const std::string expected = "busy=0 more=0 blocked=0 pushed=" + std::to_string(c.pushed) + " pulled=0";
    EXPECT_EQ(runCycle(), expected);
    EXPECT_EQ(text("SELECT COUNT(*) FROM wire_outbox WHERE state='accepted'").toLongLong(), c.pushed);
  }
}

// An acknowledgment is taken as a whole or not at all. Several cases spoil only the second of two
// results, and the valid first one must not be recorded either. Both parts stay pending with a
// retry scheduled, so the identical request can be sent again.
TEST_F(SyncCycleTest, AMalformedAcknowledgmentSchedulesRetriesAndKeepsNothing) {
  using Results = std::function<Json(const Json&)>;
  // Builds a correct result for each operation, with cursors 1, 2 and so on, and then lets the
  // case change it. A case therefore breaks one rule while everything else stays valid.
  const auto each = [](std::function<void(Json&, std::size_t)> change) -> Results {
    return [change](const Json& operations) {
      Json results = Json::array();
      for (std::size_t i = 0; i < operations.size(); ++i) {
        Json result = verdict(operations[i], static_cast<std::int64_t>(i) + 1);
        change(result, i);
        results.push_back(result);
      }
      return results;
    };
  };
  const struct {
    const char* name;
    Results results;
    std::string failure;
  } cases[] = {
      {"fewer results", [](const Json& ops) { return Json::array({verdict(ops[0], 1)}); },
       "Incomplete push acknowledgment; identical replay required."},
      {"not an object", each([](Json& r, std::size_t i) {
         // The index is zero-based, so this replaces the second result and leaves the first one
         // intact.
         if (i == 1) r = "accepted";
       }),
       "Invalid acknowledgment."},
      {"other operation", each([](Json& r, std::size_t i) {
         if (i == 1) r["operationId"] = "x";
       }),
       "Acknowledgment does not match the durable request."},
      {"other seq", each([](Json& r, std::size_t) { r["seq"] = r["seq"].get<int>() + 1; }),
       "Acknowledgment does not match the durable request."},
      {"cursor not increasing", each([](Json& r, std::size_t) { r["cursor"] = 4; }),
       "Acknowledgment does not match the durable request."},
      {"cursor zero", each([](Json& r, std::size_t i) { r["cursor"] = static_cast<int>(i); }),
       "Acknowledgment does not match the durable request."},
      {"unknown status", each([](Json& r, std::size_t) { r["status"] = "rejected"; }),
       "Acknowledgment does not match the durable request."},
      {"accepted with a code", each([](Json& r, std::size_t) { r["conflictCode"] = "X"; }),
       "Acknowledgment does not match the durable request."},
      {"conflict without a code", each([](Json& r, std::size_t) { r["status"] = "conflict"; }),
       "Acknowledgment does not match the durable request."},
      {"v2 without acceptance", each([](Json& r, std::size_t) { r.erase("acceptance"); }),
       "Incomplete v2 financial receipt."},
      {"v2 accepted needing review", each([](Json& r, std::size_t) { r["reviewRequired"] = true; }),
       "Incomplete v2 financial receipt."},
      {"v2 with 101 effects", each([](Json& r, std::size_t) {
         r["effects"] = Json::array();
         for (int i = 0; i < 101; ++i) r["effects"].push_back(i);
       }),
       "Incomplete v2 financial receipt."},
  };
  // One operation with two parts serves all the cases. It is staged by the first cycle and can be
  // reused because no case settles it.
  journalWire(intents(2, "ledger.commit.v2"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Makes both parts due again and clears the earlier failure. Otherwise they would still be
    // waiting, and the retry count and delay would grow from case to case.
    sql("UPDATE wire_outbox SET retry_count=0, next_attempt_at=NULL, last_error_code=NULL");
    status(0);
    emptyPage();
    answerPush(c.results);
    EXPECT_EQ(runCycle(), c.failure);
    // In SQLite, joining text with a null gives null, so a missing retry time or error code would
    // fail the comparison. Only the acknowledgment may be null and is replaced by a dash. The
    // first failure waits two seconds.
    EXPECT_EQ(texts("SELECT state || ' ' || retry_count || ' ' || next_attempt_at || ' ' || last_error_code || ' ' || "
                    "IFNULL(acknowledgment, '-') FROM wire_outbox ORDER BY sequence"),
              QStringList(2, QStringLiteral("pending 1 %1 NETWORK_OR_PROTOCOL_ERROR -").arg(at(2))));
    EXPECT_EQ(text("SELECT state FROM outbox"), "pending");
    EXPECT_EQ(text("SELECT cursor FROM sync_checkpoint"), "0");
    EXPECT_EQ(text("SELECT COUNT(*) FROM metadata WHERE key='lastSuccessfulSync'"), "0");
  }
}

// The wait doubles from 2 to 256 seconds over the first eight failures. From the ninth on it is
// 900, not 512, and stays there.
TEST_F(SyncCycleTest, FailedPushesWaitLongerEachTimeUpTo900Seconds) {
  journalWire(intents(1));
  const std::int64_t delays[] = {2, 4, 8, 16, 32, 64, 128, 256, 900, 900, 900};
  for (std::int64_t delay : delays) {
    SCOPED_TRACE(delay);
    status(0);
    emptyPage();
    client_->dropConnection();
    EXPECT_EQ(runCycle(), "The connection was closed.");
    EXPECT_EQ(text("SELECT next_attempt_at || ' ' || last_error_code FROM wire_outbox"),
              at(delay) + " NETWORK_OR_PROTOCOL_ERROR");
    // Moves the clock exactly to the retry time, which already counts as due. Without this the
    // next cycle would push nothing and the dropped connection would go unused.
    advance(delay);
  }
  status(0);
  emptyPage();
  // An HTTP refusal is recorded with its status code, while a lost connection gets the general
  // code. After the eleven failures above this is the twelfth.
  client_->respond(503, R"({"detail":{"code":"unavailable"}})");
  EXPECT_EQ(runCycle(), "Synchronization request failed (HTTP 503). Pending data is retained.");
  EXPECT_EQ(text("SELECT retry_count || ' ' || last_error_code FROM wire_outbox"), "12 HTTP_503");
}

TEST_F(SyncCycleTest, ALostPushAnswerIsSettledByTheJournalsEcho) {
  journalWire(intents(1));
  status(0);
  emptyPage();
  client_->dropConnection();
  ASSERT_EQ(runCycle(), "The connection was closed.");
  // The echo must carry the operation exactly as it was staged, so it is read back from the outbox
  // instead of being rebuilt.
  const Json operation = parseJson(text("SELECT operation FROM wire_outbox").toStdString());

  // The service journalled it as a conflict; the echo settles it, nothing is pushed again.
  Json echo = {{"operationId", operation.at("operationId")},
               {"cursor", 1},
               {"status", "conflict"},
               {"operation", operation},
               {"seq", 1},
               {"deviceId", deviceId_.toStdString()},
               {"uid", "user-1"},
               {"conflictCode", "VERSION_CONFLICT"},
               {"servedBy", "node-2"}};
  // The service has seen sequence 1, which is staged here but not settled. That is within the
  // allowed range, so the cycle goes on to the pull.
  status(1);
  pageOf(Json::array({echo}), 1);
  EXPECT_EQ(runCycle(), "busy=0 more=0 blocked=0 pushed=0 pulled=1");
  // Settling also clears the retry time that the failed push had set, so the part is not sent
  // again.
  EXPECT_EQ(text("SELECT state || ' ' || cursor || ' ' || IFNULL(next_attempt_at, '-') FROM wire_outbox"),
            "conflict 1 -");
  EXPECT_EQ(text("SELECT state || ' ' || last_error FROM outbox"), "conflict REMOTE_CONFLICT_REQUIRES_CORRECTION");
  EXPECT_EQ(text("SELECT json_extract(acknowledgment, '$.conflictCode') FROM wire_outbox"), "VERSION_CONFLICT");
}

// A sale this device applied, whose push answer was lost, is settled by its
// echo: the receipt is recorded and the issued invoice number taken over.
TEST_F(SyncCycleTest, TheEchoOfALocalSaleSettlesItThroughOwnAcceptance) {
  // The stock entry goes in through the inbox, as a pulled page would, so that the sale below has
  // something to sell. It also moves the checkpoint to 1, which is why the following empty page is
  // given cursor 1.
  WorkspaceSnapshotCache::instance().run(path_, [](WorkspaceSnapshotCache::Session& session) {
    LedgerV2Incoming incoming(&session);
    DurableInbox(session.database(), incoming).applyPage(p::page({p::entry(1, p::stock())}), kStart);
  });
  WorkspaceWriteOptions options;
  options.authorization = std::make_shared<GrantDouble>("owner");
  options.replicaRegistry = sqliteReplicaRegistryFactory();
  WorkspaceWriteTransaction::execute(
      path_, shopA(), workspaceNow(),
      CreateSaleCommand{
          "sale-key", "INV-L1", "Sita", std::nullopt, {{"medicine:med-1", 1, 250}}, 250, 0, std::nullopt, std::nullopt},
      std::nullopt, options);
  status(0);
  emptyPage(1);
  client_->dropConnection();
  ASSERT_EQ(runCycle(), "The connection was closed.");

  // The device id marks the entry as this device's own. The operation, its identity and its
  // effects are filled in below from what was really staged.
  Json echo = p::entry(2, {}, deviceId_.toStdString());
  withDatabase([&](sqlite::Connection& db) {
    sqlite::Statement staged = db.prepare(
        "SELECT w.operation, l.payload FROM wire_outbox w JOIN local_operation l ON l.id=w.local_operation_id");
    // A failure here leaves only the lambda; the rest of the test would go on with an incomplete
    // echo.
    ASSERT_TRUE(staged.step());
    echo["operation"] = parseJson(staged.columnUtf8(0));
    echo["operationId"] = echo["operation"]["operationId"];
    echo["seq"] = echo["operation"]["seq"];
    LocalDatabase database = LocalDatabase::open(path_);
    echo["effects"] = echoEffects(database, parseJson(staged.columnUtf8(1)));
  });
  for (Json& effect : echo["effects"]) {
    // Only the sale gets the service's number. The other effects stay as the local operation wrote
    // them, so the invoice fields are the one difference that the echo brings.
    if (effect.at("collection") != "sales") continue;
    effect["record"]["invoiceNumber"] = "INV-2025/26-000042";
    effect["record"]["invoiceSerial"] = 42;
    effect["record"]["fiscalYear"] = "2025/26";
  }
  status(1);
  pageOf(Json::array({echo}), 2);
  EXPECT_EQ(runCycle(), "busy=0 more=0 blocked=0 pushed=0 pulled=1");
  EXPECT_EQ(text("SELECT state || ' ' || cursor FROM wire_outbox"), "accepted 2");
  EXPECT_EQ(text("SELECT state FROM outbox"), "accepted");
  EXPECT_EQ(text("SELECT json_extract(body, '$.invoiceNumber') FROM sale"), "INV-2025/26-000042");
  // Each entity's accepted version has caught up with its local version, so none still counts as
  // changed by an unaccepted local write.
  EXPECT_EQ(text("SELECT COUNT(*) FROM sync_entity WHERE accepted_version < local_version"), "0");
}

TEST_F(SyncCycleTest, AnEchoThatDisagreesWithTheStoredReceiptFailsThePage) {
  journalWire(intents(1));
  status(0);
  emptyPage();
  // The push is accepted at cursor 1, but the page after it is empty, so the checkpoint stays at
  // 0. The echo of entry 1 is therefore still new to this replica in the next cycle.
  answerPush([](const Json& ops) { return Json::array({verdict(ops[0], 1)}); });
  emptyPage();
  ASSERT_EQ(runCycle(), "busy=0 more=0 blocked=0 pushed=1 pulled=0");
  const Json operation = parseJson(text("SELECT operation FROM wire_outbox").toStdString());
  // The same operation, sequence and cursor as the stored receipt. Only the status and the
  // conflict code vary.
  const auto echo = [&](const char* status, Json code) {
    return Json{{"operationId", operation.at("operationId")},
                {"cursor", 1},
                {"status", status},
                {"operation", operation},
                {"seq", 1},
                {"deviceId", deviceId_.toStdString()},
                {"uid", "user-1"},
                {"conflictCode", code}};
  };
  const std::string kept = text("SELECT acknowledgment FROM wire_outbox").toStdString();

  status(1);
  pageOf(Json::array({echo("conflict", "VERSION_CONFLICT")}), 1);
  // The receipt already stored says accepted, so a conflict for the same operation cannot be
  // merged. The page is rejected as a whole: checkpoint, inbox and receipt stay as they were.
  EXPECT_EQ(runCycle(), "Conflicting server receipt.");
  EXPECT_EQ(text("SELECT cursor FROM sync_checkpoint"), "0");
  EXPECT_EQ(text("SELECT COUNT(*) FROM inbox"), "0");
  EXPECT_EQ(text("SELECT acknowledgment FROM wire_outbox").toStdString(), kept);
}

// An overlap on the first page still lets the pending sale reach the
// service; then the cycle stops for review, without a second pull or stamp.
TEST_F(SyncCycleTest, AReviewOnTheFirstPagePushesFirstThenFails) {
  WorkspaceSnapshotCache::instance().run(path_, [](WorkspaceSnapshotCache::Session& session) {
    LedgerV2Incoming incoming(&session);
    DurableInbox(session.database(), incoming).applyPage(p::page({p::entry(1, p::stock())}), kStart);
  });
  // Raises the local version above the accepted one, which is how a record with an unaccepted
  // local change looks. The sale on the incoming page then touches that record.
  sql("UPDATE sync_entity SET local_version=2 WHERE global_id='bat-1'");
  journalWire(intents(1));
  status(0);
  client_->respondJson(200, p::page({p::entry(2, p::saleOfThree())}));
  acceptPush(2);
  EXPECT_EQ(runCycle(), "Review required: Remote effect overlaps an unaccepted local transaction.");
  EXPECT_EQ(paths(), (QStringList{"status", "pull", "push"}));
  EXPECT_EQ(text("SELECT state FROM outbox"), "accepted");
  // The review keeps the cursor from which the page was pulled and the one entry it brought. Its
  // id is built from the device and operation of the incoming entry.
  EXPECT_EQ(texts("SELECT id || ' ' || code || ' ' || json_extract(details, '$.cursor') || ' ' || "
                  "json_array_length(details, '$.incomingEntries') FROM conflict"),
            QStringList{"inbound-review:device-a:op-2 LOCAL_REMOTE_LEDGER_OVERLAP 1 1"});
  // The page was not applied, so the checkpoint stays in front of it. The lease is given back
  // although the cycle failed.
  EXPECT_EQ(text("SELECT cursor FROM sync_checkpoint"), "1");
  EXPECT_EQ(text("SELECT COUNT(*) FROM metadata WHERE key='lastSuccessfulSync'"), "0");
  EXPECT_EQ(text("SELECT COUNT(*) FROM sync_lease"), "0");
}

}  // namespace sync_cycle_test
