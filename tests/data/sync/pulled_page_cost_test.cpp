#include "core/codec/snapshot_relations.h"
#include "core/support/write_work.h"
#include "data/local/local_database.h"
#include "data/local/sqlite.h"
#include "data/local/workspace_snapshot_cache.h"
#include "data/local/workspace_test_support.h"
#include "data/local/workspace_write_transaction.h"
#include "data/sync/bootstrap_state.h"
#include "data/sync/durable_inbox.h"
#include "data/sync/replica_connection.h"
#include "data/sync/replica_page_check.h"
#include "ledger_pages.h"
#include "sync_cycle_fixture.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using namespace carvelo;
using namespace carvelo::testing;
namespace p = carvelo::testing::pages;

namespace pulled_page_cost_test {

class PulledPageCostTest : public SyncCycleFixture {
 protected:
  // The next `count` journal entries, an expense each.
  Json expenses(int count) {
    Json entries = Json::array();
    for (int k = 0; k < count; ++k) {
      ++cursor_;
      const std::string id = "exp-" + std::to_string(cursor_);
      entries.push_back(p::entry(cursor_, {p::effect("expenses", p::expense(id.c_str(), cursor_))}));
    }
    return entries;
  }
  std::string cyclePulling(int count) {
    Json entries = expenses(count);
    status(0);
    pageOf(std::move(entries), cursor_);
    return runCycle();
  }

  // The work counted on the replica thread since the last call.
  std::uint64_t replicaWork() {
    return awaitHere(
        replica_->run<std::uint64_t>([](LocalDatabase&) { return std::exchange(writeWork(), {}).total(); }));
  }

  std::int64_t cursor_ = 0;
};

// The cycle's page runs on the workspace's own connection: it is checked
// against the snapshot the process keeps and leaves its result kept, so no
// page reads every row, however long the replica's history.
TEST_F(PulledPageCostTest, AWarmReplicaChecksEachPulledPageWithoutReadingEveryRow) {
  constexpr int kPage = 25;
  for (const int history : {kPage, 8 * kPage}) {
    SCOPED_TRACE(history);
    freshReplica();
    cursor_ = 0;
    const std::uint64_t fullReads = ReplicaPageCheck::fullReads();
    for (int pulled = 0; pulled < history; pulled += kPage) {
      ASSERT_EQ(cyclePulling(kPage), "busy=0 more=0 blocked=0 pushed=0 pulled=25");
    }
    ASSERT_EQ(cyclePulling(kPage), "busy=0 more=0 blocked=0 pushed=0 pulled=25");
    EXPECT_EQ(ReplicaPageCheck::fullReads(), fullReads);
    EXPECT_EQ(text("SELECT COUNT(*) FROM expense"), QString::number(history + kPage));
  }
}

// The pulled pages of a warm replica after its first: no relation index
// built from the whole shop, and the same registry rows and records visited
// whatever the history.
TEST_F(PulledPageCostTest, AWarmReplicasPulledPageCostsTheSameHoweverLongTheHistory) {
  constexpr int kPage = 25;
  std::vector<std::uint64_t> visited;
  for (const int history : {kPage, 8 * kPage}) {
    SCOPED_TRACE(history);
    freshReplica();
    cursor_ = 0;
    while (cursor_ < history) ASSERT_EQ(cyclePulling(kPage), "busy=0 more=0 blocked=0 pushed=0 pulled=25");
    // What the first page's full read left to build in the background is built.
    WorkspaceSnapshotCache::instance().waitForBackgroundWork();
    const std::uint64_t builds = relationIndexBuilds();
    replicaWork();
    ASSERT_EQ(cyclePulling(kPage), "busy=0 more=0 blocked=0 pushed=0 pulled=25");
    visited.push_back(replicaWork());
    EXPECT_EQ(relationIndexBuilds(), builds);
  }
  EXPECT_GT(visited.front(), 0u);
  EXPECT_EQ(visited.front(), visited.back());
}

// The program reads the replica as it starts, on its own day: the first
// page after that read, dated another day, starts from the read's snapshot
// and its lookups, and costs what the next page costs.
TEST_F(PulledPageCostTest, TheFirstPageAfterTheStartsReadCostsWhatTheNextOneCosts) {
  constexpr int kPage = 25;
  while (cursor_ < 4 * kPage) ASSERT_EQ(cyclePulling(kPage), "busy=0 more=0 blocked=0 pushed=0 pulled=25");
  // Another run of the program: nothing kept, the start's read, then sync
  // on a replica thread of its own.
  coordinator_.reset();
  replica_.reset();
  WorkspaceSnapshotCache::instance().clear();
  WorkspaceWriteTransaction::execute(path_, shopA(), workspaceNow(), std::nullopt);
  WorkspaceSnapshotCache::instance().waitForBackgroundWork();
  const std::uint64_t fullReads = ReplicaPageCheck::fullReads();
  const std::uint64_t builds = relationIndexBuilds();

  ASSERT_EQ(cyclePulling(kPage), "busy=0 more=0 blocked=0 pushed=0 pulled=25");
  const std::uint64_t first = replicaWork();
  WorkspaceSnapshotCache::instance().waitForBackgroundWork();
  ASSERT_EQ(cyclePulling(kPage), "busy=0 more=0 blocked=0 pushed=0 pulled=25");
  const std::uint64_t next = replicaWork();

  EXPECT_EQ(ReplicaPageCheck::fullReads(), fullReads);
  EXPECT_EQ(relationIndexBuilds(), builds);
  EXPECT_GT(next, 0u);
  EXPECT_EQ(first, next);
}

// A new till's replay: the registry rows and records one page of new
// expenses (positional records, each placed after the last) visits stay
// the same whatever the replica already holds.
TEST_F(PulledPageCostTest, AReplayedPageVisitsTheSameRegistryRowsHoweverLongTheHistory) {
  constexpr int kPage = 25;
  std::vector<std::uint64_t> visited;
  for (const int history : {kPage, 8 * kPage}) {
    SCOPED_TRACE(history);
    freshReplica();
    cursor_ = 0;
    LocalDatabase database = LocalDatabase::open(path_);
    bootstrap_state::begin(database);
    const auto replay = [&] {
      Json entries = expenses(kPage);
      const Json page = {{"entries", std::move(entries)}, {"nextCursor", cursor_}, {"hasMore", true}};
      return bootstrap_state::applyPages(database, {&page}, now());
    };
    while (cursor_ < history) ASSERT_EQ(replay(), cursor_);
    writeWork() = {};
    ASSERT_EQ(replay(), cursor_);
    visited.push_back(writeWork().total());
    EXPECT_EQ(text("SELECT COUNT(*) FROM expense"), QString::number(history + kPage));
  }
  EXPECT_GT(visited.front(), 0u);
  EXPECT_EQ(visited.front(), visited.back());
}

// A new till's run of pages dirties more pages than the connection caches:
// they stay in memory up to the commit rather than spill to the log, where
// a page dirtied again would be written again; then the connection's own
// settings are back, all but the replay's cache.
TEST_F(PulledPageCostTest, ARunOfReplayedPagesReachesTheLogOnlyAtItsCommit) {
  LocalDatabase database = LocalDatabase::open(path_);
  bootstrap_state::begin(database);
  sqlite::Connection& connection = database.connection();
  bootstrap_state::setReplayCacheKiBForTesting(32);
  connection.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  const std::int64_t synchronous = pragmaValue(connection, "PRAGMA synchronous");
  const auto logBytes = [&] { return QFileInfo(path_ + QStringLiteral("-wal")).size(); };
  ASSERT_EQ(logBytes(), 0);

  std::vector<Json> pages;
  for (int page = 0; page < 4; ++page) {
    Json entries = expenses(25);
    pages.push_back({{"entries", std::move(entries)}, {"nextCursor", cursor_}, {"hasMore", true}});
  }
  std::vector<const Json*> run;
  for (const Json& page : pages) run.push_back(&page);
  qint64 loggedBeforeCommit = -1;
  DurableInbox::setBeforeCommitHookForTesting([&] { loggedBeforeCommit = logBytes(); });
  const std::int64_t reached = bootstrap_state::applyPages(database, run, now());
  DurableInbox::setBeforeCommitHookForTesting({});
  bootstrap_state::setReplayCacheKiBForTesting(bootstrap_state::kReplayCacheKiB);

  EXPECT_EQ(reached, 100);
  EXPECT_EQ(loggedBeforeCommit, 0);
  EXPECT_GT(logBytes(), 0);
  EXPECT_EQ(pragmaValue(connection, "PRAGMA cache_size"), -32);
  EXPECT_NE(pragmaValue(connection, "PRAGMA cache_spill"), 0);
  EXPECT_EQ(pragmaValue(connection, "PRAGMA synchronous"), synchronous);
  EXPECT_EQ(text("SELECT COUNT(*) FROM expense"), "100");
}

// Each run's commit would copy the log into the file when the connection's
// own threshold is passed, and an index page dirtied again in the next run
// would be copied again: while runs are replayed, the log takes many runs
// before it is copied; then the connection's own threshold is back.
TEST_F(PulledPageCostTest, ReplayedRunsAreCopiedIntoTheFileOnlyOnceTheLogHoldsMany) {
  LocalDatabase database = LocalDatabase::open(path_);
  bootstrap_state::begin(database);
  sqlite::Connection& connection = database.connection();
  connection.exec("PRAGMA wal_autocheckpoint = 10");
  connection.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  const auto fileBytes = [&] { return QFileInfo(path_).size(); };
  const qint64 before = fileBytes();

  for (int run = 0; run < 2; ++run) {
    Json entries = expenses(100);
    const Json page = {{"entries", std::move(entries)}, {"nextCursor", cursor_}, {"hasMore", true}};
    ASSERT_EQ(bootstrap_state::applyPages(database, {&page}, now()), cursor_);
  }

  EXPECT_GT(QFileInfo(path_ + QStringLiteral("-wal")).size(), 10 * 4096);
  EXPECT_EQ(fileBytes(), before);
  EXPECT_EQ(pragmaValue(connection, "PRAGMA wal_autocheckpoint"), 10);
  EXPECT_EQ(text("SELECT COUNT(*) FROM expense"), "200");
}

}  // namespace pulled_page_cost_test
