/*
 * Checks two questions asked of a local replica: whether its journal is free of operations without
 * a sync context, and whether its bootstrap has finished. Both checks take the ReplicaConnection
 * and answer through a future. Rows are arranged directly in the file first, so the answers depend
 * on what is committed there.
 */
#include "data/sync/replica_readiness.h"

#include "sync_cycle_fixture.h"

#include <gtest/gtest.h>

#include <future>

using namespace carvelo;
using namespace carvelo::testing;

namespace replica_readiness_test {

class ReplicaReadinessTest : public SyncCycleFixture {
 protected:
  bool noLegacy() { return awaitHere(replicaHasNoLegacyJournal(*replica())); }
  bool bootstrapReady() { return awaitHere(replicaBootstrapIsReady(*replica())); }
  // Opened on first use and then kept, so the blocking task and the check made beside it go
  // through the same object.
  std::shared_ptr<ReplicaConnection> replica() {
    if (!replica_) replica_ = std::make_shared<ReplicaConnection>(path_);
    return replica_;
  }
};

// A context that is present but null counts as missing, while an empty object counts as a context.
TEST_F(ReplicaReadinessTest, ALegacyWorkspaceHasAJournalOperationWithoutSyncContext) {
  const struct {
    const char* name;
    std::vector<Json> journal;
    bool noLegacy;
  } cases[] = {
      {"empty journal", {}, true},
      {"every operation has its context",
       {{{"syncContext", Json::object()}}, {{"syncContext", {{"deviceId", "d"}}}}},
       true},
      {"one operation without", {{{"syncContext", Json::object()}}, {{"type", "sale.create"}}}, false},
      {"a null context", {{{"syncContext", nullptr}}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    freshReplica();
    for (const Json& payload : c.journal) journal(payload);
    EXPECT_EQ(noLegacy(), c.noLegacy);
    // The index the check reads keeps up with later writes.
    journal({{"type", "sale.create"}});
    EXPECT_FALSE(noLegacy());
  }
}

// Every page request of a new till's replay passes the journal's check:
// it reads what the replica committed, never waiting for the run of pages
// the replica thread is writing meanwhile.
TEST_F(ReplicaReadinessTest, TheJournalsCheckDoesNotWaitForTheReplicasLongTask) {
  journal({{"syncContext", Json::object()}});
  // One check completes before the thread is blocked, so the timed wait below does not include the
  // first opening of the replica.
  ASSERT_TRUE(noLegacy());
  std::promise<void> release;
  const QFuture<bool> busy = replica()->run<bool>([done = release.get_future().share()](LocalDatabase&) {
    done.wait();
    return true;
  });
  const QFuture<bool> checked = replicaHasNoLegacyJournal(*replica());
  // A check queued behind the busy task could not finish before the release. The result is kept
  // and asserted afterwards, so it tells what happened while the task was still blocked.
  const bool answered = waitUntil([&] { return checked.isFinished(); }, 2000);
  release.set_value();
  ASSERT_TRUE(awaitHere(busy));
  ASSERT_TRUE(answered);
  EXPECT_TRUE(finishedResult(QFuture<bool>(checked)));
  // A legacy operation committed since is seen by the next check.
  journal({{"type", "sale.create"}});
  EXPECT_FALSE(noLegacy());
}

// The pinned cursor is 5 in every arranged row, so the status alone decides; having no row also
// means not ready.
TEST_F(ReplicaReadinessTest, OnlyAFinishedBootstrapIsReady) {
  const struct {
    const char* name;
    const char* arrange;
    bool ready;
  } cases[] = {
      {"no bootstrap", "", false},
      {"building", "INSERT INTO bootstrap_state(id, pinned_cursor, status) VALUES(1, 5, 'building')", false},
      {"failed", "INSERT INTO bootstrap_state(id, pinned_cursor, status) VALUES(1, 5, 'failed')", false},
      {"ready", "INSERT INTO bootstrap_state(id, pinned_cursor, status) VALUES(1, 5, 'ready')", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    freshReplica();
    if (*c.arrange) sql(c.arrange);
    EXPECT_EQ(bootstrapReady(), c.ready);
  }
}

}  // namespace replica_readiness_test
