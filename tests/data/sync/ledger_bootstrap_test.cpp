/*
 * Drives LedgerBootstrap against a scripted HTTP client and checks the reported progress, the
 * bootstrap_state row, the checkpoint and the requests sent. A test queues answers in the order
 * they will be asked for, then calls runPage: first the capabilities, then the bootstrap pages.
 * The bootstrap object is built on first use and kept between calls, because pages fetched ahead
 * by one call are used by the next. Table tests call fresh() for each row so that no replica,
 * client or bootstrap carries over.
 */
#include "data/sync/ledger_bootstrap.h"

#include "data/local/workspace_schema.h"
#include "data/sync/replica_page_check.h"
#include "ledger_pages.h"
#include "support/wait_until.h"
#include "sync_cycle_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace carvelo;
using namespace carvelo::testing;
namespace p = carvelo::testing::pages;

namespace ledger_bootstrap_test {

const std::string kNotEmpty = "Bootstrap requires an empty new workspace. Existing records will not be replaced.";
// The device id is selected from the replica's own metadata, so the operation looks like one made
// on this device. Without a deviceId row the SELECT would insert nothing.
const char* const kLocalOperation =
    "INSERT INTO local_operation(id, fingerprint, type, created_at, actor_id, device_id, payload) "
    "SELECT 'op-1', 'f', 'sale.create', '2026-12-16T05:00:00.000Z', 'actor-1', value, '{}' "
    "FROM metadata WHERE key='deviceId'";
const std::string kUntrusted = "Trusted complete ledger capabilities/timezone do not match this replica.";

// An empty replica of shop-a replayed from a scripted service.
class LedgerBootstrapTest : public SyncCycleFixture {
 public:
  void TearDown() override {
    // Released before the base fixture tears down, since it was built from that fixture's replica
    // connection and transport.
    bootstrap_.reset();
    SyncCycleFixture::TearDown();
  }

  // A new replica and service, for the next case of a table.
  void fresh() {
    // Without this reset, bootstrap() would go on returning the object tied to the previous client
    // and replica.
    bootstrap_.reset();
    client_ = std::make_shared<ScriptedHttpClient>();
    freshReplica();
  }

  // The shop matters only on the first call after a reset; later calls return the existing object
  // whatever shop they name.
  LedgerBootstrap& bootstrap(const QString& shop = QStringLiteral("shop-a")) {
    if (!bootstrap_) {
      replica_ = std::make_shared<ReplicaConnection>(path_);
      bootstrap_ = LedgerBootstrap::create(replica_, transport(shop),
                                           [now = now_] { return DateTime::fromFieldMicros(*now, DateTimeKind::utc); });
    }
    return *bootstrap_;
  }

  // "cursor=.. pin=.. done=.." or the failure's text.
  static std::string progressOf(QFuture<BootstrapProgress> page) {
    // The done flag prints as 0 or 1, which is why expectations read "done=1".
    return shown<BootstrapProgress>(std::move(page), [](const BootstrapProgress& p) {
      return "cursor=" + std::to_string(p.cursor) + " pin=" + std::to_string(p.pinnedCursor) +
             " done=" + std::to_string(p.done);
    });
  }
  std::string runPage(const QString& shop = QStringLiteral("shop-a")) { return progressOf(bootstrap(shop).runPage()); }

  void capabilities(const char* timezone = "Asia/Kathmandu", const Json& ready = true,
                    const char* kind = "journalReplayPinnedV2") {
    // The defaults are the combination a replay accepts. The failure table changes one of the
    // three at a time and gets kUntrusted for each.
    client_->respondJson(200, {{"v2Ready", ready}, {"bootstrap", kind}, {"timezone", timezone}});
  }
  // A bootstrap page of the entries with these cursors (from the test shop's journal).
  void replayPage(const std::vector<std::int64_t>& cursors, std::int64_t nextCursor, bool hasMore, const Json& pin,
                  int contractVersion = 2) {
    Json entries = Json::array();
    for (std::int64_t cursor : cursors) entries.push_back(journalEntry(cursor));
    // The pin is passed as Json so that a case can send it as text. The cursors and nextCursor are
    // independent too, which lets a case announce a cursor its entries do not reach.
    client_->respondJson(200, {{"entries", entries},
                               {"nextCursor", nextCursor},
                               {"hasMore", hasMore},
                               {"contractVersion", contractVersion},
                               {"pinnedCursor", pin}});
  }
  // The shop's journal: its stock, a sale of three, an expense.
  static Json journalEntry(std::int64_t cursor) {
    // Order matters: the sale at 2 refers to the medicine and batch delivered at 1. Every other
    // cursor gives the same expense record, exp-1, so use fullPage where distinct expenses are
    // needed.
    switch (cursor) {
      case 1:
        return p::entry(1, p::stock());
      case 2:
        return p::entry(2, p::saleOfThree());
      default:
        return p::entry(cursor, {p::effect("expenses", p::expense())});
    }
  }
  // A full page of expenses, each its own record, from `first` on.
  void fullPage(std::int64_t first, std::int64_t pin) {
    Json entries = Json::array();
    for (std::int64_t cursor = first; cursor < first + LedgerBootstrap::kPageLimit; ++cursor) {
      // An own id and index per cursor make the number of expense rows equal the number of entries
      // applied.
      const std::string id = "exp-" + std::to_string(cursor);
      entries.push_back(p::entry(cursor, {p::effect("expenses", p::expense(id.c_str(), cursor))}));
    }
    // With the limit of 100, first = 101 covers cursors 101 to 200 and reports 200. More is always
    // announced, so the pin has to lie beyond that.
    client_->respondJson(200, {{"entries", entries},
                               {"nextCursor", first + LedgerBootstrap::kPageLimit - 1},
                               {"hasMore", true},
                               {"contractVersion", 2},
                               {"pinnedCursor", pin}});
  }
  // Full pages from cursor 1 on, `count` of them.
  void fullPages(int count, std::int64_t pin) {
    // The first cursors are 1, 101, 201 and so on, leaving no gap between pages.
    for (int page = 0; page < count; ++page) fullPage(1 + page * LedgerBootstrap::kPageLimit, pin);
  }
  // The replay's last page: the one entry at the pin.
  void lastPage(std::int64_t pin) {
    // Uses the id "last", which cannot collide with the numbered ids of fullPage, so it adds one
    // more expense.
    client_->respondJson(200,
                         {{"entries", Json::array({p::entry(pin, {p::effect("expenses", p::expense("last", pin))})})},
                          {"nextCursor", pin},
                          {"hasMore", false},
                          {"contractVersion", 2},
                          {"pinnedCursor", pin}});
  }
  void refuse(int status) { client_->respond(status); }
  // One byte over the limit is enough; the blanks are never meant to be parsed.
  void tooLarge() { client_->respond(200, QByteArray(SyncTransport::kMaxResponseBytes + 1, ' ')); }

  // "status|pin|last error" of the row, "" without one.
  QString state() {
    // In SQL, joining text with NULL gives NULL, so without IFNULL a row lacking a pin or an error
    // would lose its status as well. A building row without either reads "building||".
    return text(
        "SELECT status || '|' || IFNULL(pinned_cursor, '') || '|' || IFNULL(last_error, '') "
        "FROM bootstrap_state");
  }
  QString checkpoint() { return text("SELECT cursor FROM sync_checkpoint"); }
  // The page cache of the replica's own connection, in KiB.
  std::int64_t cacheKiB() {
    std::int64_t size = 0;
    // The cache size belongs to a connection, not to the file, so it must be read through the
    // cached session; a new connection would report its own value.
    WorkspaceSnapshotCache::instance().run(path_, [&size](WorkspaceSnapshotCache::Session& session) {
      // SQLite reports a size set in KiB as a negative number, hence the sign change.
      size = -pragmaValue(session.database().connection(), "PRAGMA cache_size");
    });
    return size;
  }

  // Holds pages asked for ahead between runPage calls, so resetting it in the middle of a replay
  // discards them.
  std::shared_ptr<LedgerBootstrap> bootstrap_;
};

TEST_F(LedgerBootstrapTest, ReplaysTheJournalPageByPageUpToThePinThenChecksItOnceAndIsReady) {
  // The counter is shared by the whole process, so only its change since this point says anything
  // about this test.
  const std::uint64_t fullReads = ReplicaPageCheck::fullReads();
  capabilities();
  // One entry is far below the limit of 100, so no further page is asked for ahead and each call
  // sends exactly two requests.
  replayPage({1}, 1, true, 3);
  EXPECT_EQ(runPage(), "cursor=1 pin=3 done=0");
  EXPECT_EQ(state(), "building|3|");
  // The whole replica is read once, at the end, not after every page.
  EXPECT_EQ(ReplicaPageCheck::fullReads(), fullReads);
  // The registry's second index on global ids is built at the end too.
  const auto globalIndex = [this] { return text("SELECT sql FROM sqlite_schema WHERE name='sync_entity_global'"); };
  EXPECT_EQ(globalIndex(), "");
  // The index pages a replay walks stay cached from one run to the next.
  EXPECT_EQ(cacheKiB(), 256 * 1024);

  capabilities();
  replayPage({2, 3}, 3, false, 3);
  EXPECT_EQ(runPage(), "cursor=3 pin=3 done=1");
  EXPECT_EQ(state(), "ready|3|");
  EXPECT_EQ(globalIndex(), QString::fromLatin1(workspace_schema::kSyncEntityGlobalIndex));
  EXPECT_EQ(cacheKiB(), WorkspaceSnapshotCache::kConnectionCacheKiB);
  EXPECT_EQ(text("SELECT value FROM metadata WHERE key='lastSuccessfulSync'"), syncTimestamp(now()));
  EXPECT_EQ(text("SELECT COUNT(*) FROM sale") + "/" + text("SELECT COUNT(*) FROM expense"), "1/1");
  // The second request continues after the checkpoint left by the first page.
  EXPECT_EQ(sent("bootstrap", "after"), (QStringList{"0", "1"}));
  // The first request has no pin to send; the service chooses 3, and later requests repeat it so
  // that the end of the replay stays fixed.
  EXPECT_EQ(sent("bootstrap", "pinnedCursor"), (QStringList{"", "3"}));
  EXPECT_EQ(sent("bootstrap", "limit"), (QStringList{"100", "100"}));
  EXPECT_EQ(paths(), (QStringList{"capabilities", "bootstrap", "capabilities", "bootstrap"}));

  // A ready replica syncs the ordinary way from now on.
  capabilities();
  // The capabilities are still asked for before the refusal, and the refusal is not noted as an
  // error on the ready row.
  EXPECT_EQ(runPage(), "This replica is already ready. Use ordinary synchronization.");
  EXPECT_EQ(state(), "ready|3|");
}

TEST_F(LedgerBootstrapTest, AJournalPinnedAtZeroIsReadyAfterOneEmptyPage) {
  capabilities();
  // Zero is a real pin, not a missing one: the cursor already equals it, so the empty page
  // completes the replay.
  replayPage({}, 0, false, 0);
  EXPECT_EQ(runPage(), "cursor=0 pin=0 done=1");
  EXPECT_EQ(state(), "ready|0|");
}

TEST_F(LedgerBootstrapTest, AFailedPageKeepsWhatWasAppliedAndNotesItsCodeOnABuildingReplica) {
  // An empty state means no bootstrap_state row. The row appears once the capabilities are
  // accepted and the replica is found empty, so earlier failures leave a trace only where the row
  // was inserted beforehand. HTTP failures are noted as HTTP_ plus the status, other failures as
  // BOOTSTRAP_REVIEW_REQUIRED, and a ready row gets no error at all.
  const struct {
    const char* name;
    const char* before;  // SQL on the replica first
    std::function<void(LedgerBootstrapTest&)> script;
    std::string outcome;
    // The pin is stored only once it has been accepted: a text pin leaves it blank, while a page
    // the inbox refuses still leaves 3.
    QString state;
    // Tells whether the page was applied. A last page short of the pin is written first and judged
    // afterwards, so the cursor is 1 despite the failure; a page refused by the inbox leaves it at
    // 0.
    QString checkpoint;
  } cases[] = {
      {"refused request", "", [](auto& t) { t.capabilities(), t.refuse(503); },
       "Synchronization request failed (HTTP 503). Pending data is retained.", "building||HTTP_503", "0"},
      {"refused capabilities of a building replica", "INSERT INTO bootstrap_state(id, status) VALUES(1, 'building')",
       [](auto& t) { t.refuse(401); }, "Synchronization request failed (HTTP 401). Pending data is retained.",
       "building||HTTP_401", "0"},
      {"capabilities not ready, never bootstrapped", "", [](auto& t) { t.capabilities("Asia/Kathmandu", false); },
       kUntrusted, "", "0"},
      {"other time zone of a building replica", "INSERT INTO bootstrap_state(id, status) VALUES(1, 'building')",
       [](auto& t) { t.capabilities("Asia/Kolkata"); }, kUntrusted, "building||BOOTSTRAP_REVIEW_REQUIRED", "0"},
      {"other kind of bootstrap", "INSERT INTO bootstrap_state(id, status) VALUES(1, 'building')",
       [](auto& t) { t.capabilities("Asia/Kathmandu", true, "snapshot"); }, kUntrusted,
       "building||BOOTSTRAP_REVIEW_REQUIRED", "0"},
      {"a local operation", kLocalOperation, [](auto& t) { t.capabilities(); }, kNotEmpty, "", "0"},
      {"an applied entry", "INSERT INTO inbox VALUES('x', 1, '{}', '2026-12-16T05:00:00.000Z')",
       [](auto& t) { t.capabilities(); }, kNotEmpty, "", "0"},
      {"moving pin", "INSERT INTO bootstrap_state(id, status, pinned_cursor) VALUES(1, 'building', 3)",
       [](auto& t) { t.capabilities(), t.replayPage({1}, 1, true, 4); }, "Unstable bootstrap pin.",
       "building|3|BOOTSTRAP_REVIEW_REQUIRED", "0"},
      {"pin behind the checkpoint",
       "INSERT INTO bootstrap_state(id, status, pinned_cursor) VALUES(1, 'building', 3);"
       "UPDATE sync_checkpoint SET cursor=2",
       [](auto& t) { t.capabilities(), t.replayPage({}, 2, true, 1); }, "Unstable bootstrap pin.",
       "building|3|BOOTSTRAP_REVIEW_REQUIRED", "2"},
      {"other contract version", "", [](auto& t) { t.capabilities(), t.replayPage({1}, 1, true, 3, 1); },
       "Unstable bootstrap pin.", "building||BOOTSTRAP_REVIEW_REQUIRED", "0"},
      {"text pin", "", [](auto& t) { t.capabilities(), t.replayPage({1}, 1, true, "3"); }, "Unstable bootstrap pin.",
       "building||BOOTSTRAP_REVIEW_REQUIRED", "0"},
      {"more announced at the pin", "", [](auto& t) { t.capabilities(), t.replayPage({1}, 1, true, 1); },
       "Invalid bootstrap continuation.", "building|1|BOOTSTRAP_REVIEW_REQUIRED", "1"},
      {"last page short of the pin", "", [](auto& t) { t.capabilities(), t.replayPage({1}, 1, false, 3); },
       "Incomplete final bootstrap page.", "building|3|BOOTSTRAP_REVIEW_REQUIRED", "1"},
      {"page refused by the inbox", "", [](auto& t) { t.capabilities(), t.replayPage({1}, 2, true, 3); },
       "Server cursor does not match applied records.", "building|3|BOOTSTRAP_REVIEW_REQUIRED", "0"},
      {"unaccepted local version",
       "INSERT INTO sync_entity(collection, local_id, global_id, local_version, accepted_version) "
       "VALUES('expenses', 'e', 'g', 1, 0)",
       [](auto& t) { t.capabilities(), t.replayPage({}, 0, false, 0); }, "Bootstrap reconciliation failed.",
       "building|0|BOOTSTRAP_REVIEW_REQUIRED", "0"},
      {"replica that does not read as a snapshot", "INSERT INTO supplier(id, ordinal, body) VALUES('s', 1, '{}')",
       [](auto& t) { t.capabilities(), t.replayPage({}, 0, false, 0); },
       "InvalidDemoDataException: snapshot.suppliers[0].id is required.", "building|0|BOOTSTRAP_REVIEW_REQUIRED", "0"},
      {"ready replica", "INSERT INTO bootstrap_state(id, status, pinned_cursor) VALUES(1, 'ready', 3)",
       [](auto& t) { t.capabilities(); }, "This replica is already ready. Use ordinary synchronization.", "ready|3|",
       "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    // The preparation must come before runPage, which reads these rows to decide whether the
    // replica may be bootstrapped.
    sql(c.before);
    c.script(*this);
    EXPECT_EQ(runPage(), c.outcome);
    EXPECT_EQ(state(), c.state);
    EXPECT_EQ(checkpoint(), c.checkpoint);
    // Proves that every scripted request was really made, so a case cannot pass by failing earlier
    // than intended.
    EXPECT_EQ(client_->unusedAnswers(), 0);
    // A failed replay has to give back the enlarged page cache as well, not only a finished one.
    EXPECT_EQ(cacheKiB(), WorkspaceSnapshotCache::kConnectionCacheKiB);
  }
}

TEST_F(LedgerBootstrapTest, AReplicaOfAnotherShopIsRefusedBeforeAnyRequest) {
  // This is the first use of the bootstrap in the test, so the shop given here is the one it is
  // created with.
  EXPECT_EQ(runPage(QStringLiteral("shop-b")), "Bootstrap identity mismatch.");
  EXPECT_EQ(state(), "");
  EXPECT_TRUE(client_->requests().isEmpty());
}

TEST_F(LedgerBootstrapTest, AfterA503TheNextPageResumesFromTheCheckpointAndClearsTheError) {
  capabilities();
  replayPage({1}, 1, true, 3);
  EXPECT_EQ(runPage(), "cursor=1 pin=3 done=0");
  capabilities();
  // The capabilities succeed and only the page fails, so the pin and checkpoint from the first
  // page must survive.
  client_->respond(503);
  EXPECT_EQ(runPage(), "Synchronization request failed (HTTP 503). Pending data is retained.");
  EXPECT_EQ(state(), "building|3|HTTP_503");

  capabilities();
  replayPage({2}, 2, true, 3);
  EXPECT_EQ(runPage(), "cursor=2 pin=3 done=0");
  // The successful page wipes the noted HTTP_503.
  EXPECT_EQ(state(), "building|3|");
  capabilities();
  replayPage({3}, 3, false, 3);
  EXPECT_EQ(runPage(), "cursor=3 pin=3 done=1");
  // The repeated 1 is the failed page being asked for again; the checkpoint did not move in
  // between.
  EXPECT_EQ(sent("bootstrap", "after"), (QStringList{"0", "1", "1", "2"}));
}

TEST_F(LedgerBootstrapTest, FullPagesComeInRunsAndTheNextRunIsAskedForWhileOneIsWritten) {
  const int run = static_cast<int>(LedgerBootstrap::kPagesPerTransaction);
  // Room for the single first page, one whole run and a last page with one entry. With a run of n
  // pages the pin is (1 + n) * 100 + 1.
  const std::int64_t pin = (1 + run) * LedgerBootstrap::kPageLimit + 1;
  capabilities();
  fullPages(1 + run, pin);
  // The first page comes alone, though full; the run after it is asked for
  // while it is written.
  EXPECT_EQ(runPage(), "cursor=100 pin=" + std::to_string(pin) + " done=0");
  EXPECT_EQ(checkpoint(), "100");
  // The run is fetched in the background after runPage has returned, so the test has to wait. The
  // count is one capabilities request, the first page and the run.
  ASSERT_TRUE(waitUntil([&] { return paths().size() == run + 2; }));

  capabilities();
  lastPage(pin);
  // One call moves the cursor from 100 to just before the pin, which means the whole run was
  // written by it.
  EXPECT_EQ(runPage(), "cursor=" + std::to_string(pin - 1) + " pin=" + std::to_string(pin) + " done=0");
  // The last page was asked for before the next call, while the run was written.
  EXPECT_EQ(paths().size(), run + 4);
  EXPECT_EQ(paths().back(), "bootstrap");

  capabilities();
  // The last page is already in hand, so this call sends nothing but the capabilities request.
  EXPECT_EQ(runPage(), "cursor=" + std::to_string(pin) + " pin=" + std::to_string(pin) + " done=1");
  EXPECT_EQ(paths().size(), run + 5);
  EXPECT_EQ(paths().back(), "capabilities");
  EXPECT_EQ(text("SELECT COUNT(*) FROM expense"), QString::number(pin));
  EXPECT_EQ(state(), "ready|" + QString::number(pin) + "|");
}

TEST_F(LedgerBootstrapTest, APageThatFailsToComeEndsTheRunAndIsAskedForAgain) {
  const std::int64_t pin = 4 * LedgerBootstrap::kPageLimit + 1;
  // The third page of the run after the first page fails: the two before
  // it are written. The run ended on a full page, so the next is asked for
  // ahead, and fails too.
  capabilities();
  fullPages(3, pin);
  refuse(503);
  EXPECT_EQ(runPage(), "cursor=100 pin=401 done=0");
  // Capabilities, three full pages and the refused one make five. Waiting keeps the second 503 for
  // the request after them.
  ASSERT_TRUE(waitUntil([&] { return paths().size() == 5; }));
  capabilities();
  refuse(503);
  EXPECT_EQ(runPage(), "cursor=300 pin=401 done=0");
  // No error is noted, because the call itself succeeded with the 200 entries that did arrive.
  EXPECT_EQ(state(), "building|401|");

  // The next call asks for it again.
  capabilities();
  fullPage(301, pin);
  lastPage(pin);
  EXPECT_EQ(runPage(), "cursor=401 pin=401 done=1");
  // 300 appears three times: refused within the run, refused when asked for ahead, and answered at
  // last.
  EXPECT_EQ(sent("bootstrap", "after"), (QStringList{"0", "100", "200", "300", "300", "300", "400"}));
  EXPECT_EQ(text("SELECT COUNT(*) FROM expense"), QString::number(pin));
}

TEST_F(LedgerBootstrapTest, APageTooLargeIsAskedForAgainHalfAsLongDownToOne) {
  // Halving rounds down, so 100 goes to 50, 25, 12, 6, 3 and 1. Two oversized answers leave a page
  // that fits at 25; seven use up every size, and the failure is reported.
  const struct {
    int tooLarge;
    std::string outcome;
    QStringList limits;
    QString state;
  } cases[] = {
      {2, "cursor=0 pin=0 done=1", {"100", "50", "25"}, "ready|0|"},
      {7,
       "Synchronization response exceeds the bounded page size.",
       {"100", "50", "25", "12", "6", "3", "1"},
       "building||BOOTSTRAP_REVIEW_REQUIRED"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tooLarge);
    fresh();
    capabilities();
    for (int i = 0; i < c.tooLarge; ++i) tooLarge();
    // After seven oversized answers no request follows, so a queued page would never be used.
    if (c.tooLarge < 7) replayPage({}, 0, false, 0);
    EXPECT_EQ(runPage(), c.outcome);
    EXPECT_EQ(sent("bootstrap", "limit"), c.limits);
    EXPECT_EQ(state(), c.state);
  }
}

TEST_F(LedgerBootstrapTest, ASecondCallWhileAPageRunsFailsAtOnceAndLeavesTheFirstRunning) {
  // Keeps the capabilities answer open, so the first call stays in progress for as long as the
  // test needs.
  PendingResult<HttpResponse> held = client_->hold();
  QFuture<BootstrapProgress> first = bootstrap().runPage();
  waitUntil([&] { return client_->requests().size() == 1; });
  // The second attempt shows that a refused call does not clear the running mark that belongs to
  // the first.
  for (int call = 0; call < 2; ++call) {
    QFuture<BootstrapProgress> second = bootstrap().runPage();
    ASSERT_TRUE(second.isFinished());
    EXPECT_EQ(progressOf(second), "Bootstrap already running.");
  }
  // Queued before the held answer is completed, because completing it lets the first call go on to
  // ask for its page.
  replayPage({}, 0, false, 0);
  held.complete(
      HttpResponse{200, {}, R"({"v2Ready":true,"bootstrap":"journalReplayPinnedV2","timezone":"Asia/Kathmandu"})"});
  EXPECT_EQ(progressOf(first), "cursor=0 pin=0 done=1");
}

}  // namespace ledger_bootstrap_test
