/*
 * Drives the sync runtime against a scripted HTTP client and a gate whose checks the test can
 * refuse or hold. A cycle that passes the gate asks for status and then pulls, so the number of
 * requests shows how many cycles really ran. The tests hold a status answer or a gate check open,
 * make further calls or a stop meanwhile, then release it and compare each future's outcome.
 * Scripted answers have to be queued before the cycle that uses them.
 */
#include "data/sync/production_sync_runtime.h"

#include "data/hosted/sync_http_exception.h"
#include "staging_gate_world.h"
#include "sync_cycle_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace carvelo;
using namespace carvelo::testing;

namespace production_sync_runtime_test {

// Whole-text outcome of a cycle that ran and found nothing to push or pull.
const std::string kIdle = "busy=0 more=0 blocked=0 pushed=0 pulled=0";
// Differs from kIdle only in blocked=1: the cycle ended without syncing, but as a result and not
// as an exception.
const std::string kBlocked = "busy=0 more=0 blocked=1 pushed=0 pulled=0";

class ProductionSyncRuntimeTest : public SyncCycleFixture {
 protected:
  QFuture<std::shared_ptr<ProductionSyncRuntime>> create(const QString& shop = QStringLiteral("shop-a")) {
    replica_ = std::make_shared<ReplicaConnection>(path_);
    return ProductionSyncRuntime::create({workspace_, shop}, QUrl(QStringLiteral("https://api.carvelo.test")), client_,
                                         replica_, world_.gate(), std::make_shared<FixedTokenProvider>(),
                                         [now = now_] { return DateTime::fromFieldMicros(*now, DateTimeKind::utc); });
  }
  // Created on first use and then shared, so a test can arrange the replica, the client and the
  // gate beforehand. A later change of client_ reaches a runtime only after runtime_ is reset.
  ProductionSyncRuntime& runtime() {
    if (!runtime_) runtime_ = awaitHere(create());
    return *runtime_;
  }
  void TearDown() override {
    runtime_.reset();
    SyncCycleFixture::TearDown();
  }

  StagingGateWorld world_;
  std::shared_ptr<CountingAuthorizedWorkspace> workspace_ = std::make_shared<CountingAuthorizedWorkspace>();
  std::shared_ptr<ProductionSyncRuntime> runtime_;
};

TEST_F(ProductionSyncRuntimeTest, OnlyTheWorkspacesOwnReplicaWithADeviceIsSynced) {
  const struct {
    const char* name;
    QString shop;
    const char* arrange;
  } cases[] = {
      {"another shop", QStringLiteral("shop-b"), ""},
      {"no device id", QStringLiteral("shop-a"), "DELETE FROM metadata WHERE key='deviceId'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    freshReplica();
    if (*c.arrange) sql(c.arrange);
    // The await is inside the try as well, so a refusal is caught whether create throws at once or
    // through its future.
    try {
      awaitHere(create(c.shop));
      ADD_FAILURE() << "created";
    } catch (const StateError& error) {
      EXPECT_EQ(error.message(), "Sync requires the authorized persistent workspace.");
    }
  }
}

TEST_F(ProductionSyncRuntimeTest, CallsDuringACycleJoinItAndACallAfterwardsStartsAnother) {
  PendingResult<HttpResponse> statusAnswer = client_->hold();
  emptyPage();
  QFuture<SyncCycleResult> first = runtime().runOnce();
  // One request sent means the first cycle is waiting for its status answer, so the next call
  // surely arrives while it runs.
  waitUntil([&] { return client_->requests().size() == 1; });
  QFuture<SyncCycleResult> joined = runtime().runOnce();
  statusAnswer.complete(HttpResponse{200, {}, R"({"lastSeq":0})"});
  EXPECT_EQ(outcome(first), kIdle);
  EXPECT_EQ(outcome(joined), kIdle);
  EXPECT_EQ(paths(), (QStringList{"status", "pull"}));
  // Once before the cycle and once before each of its requests.
  EXPECT_EQ(std::count(world_.runs.begin(), world_.runs.end(), StagingSyncCheck::freshIdentity), 3);
  status(0);
  emptyPage();
  EXPECT_EQ(outcome(runtime().runOnce()), kIdle);
  // Two requests from the shared cycle and two from this one; the joined call added none.
  EXPECT_EQ(client_->requests().size(), 4);
}

TEST_F(ProductionSyncRuntimeTest, ACycleAfterNowWaitsForTheRunningOneAndThenRunsItsOwn) {
  const struct {
    const char* name;
    bool stopMeanwhile;
    std::string outcome;
    int requests;
  } cases[] = {
      {"running", false, kIdle, 4},
      {"stopped meanwhile", true, kBlocked, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the previous case's runtime so that runtime() builds one on the new replica and
    // client.
    runtime_.reset();
    freshReplica();
    client_ = std::make_shared<ScriptedHttpClient>();
    PendingResult<HttpResponse> statusAnswer = client_->hold();
    emptyPage();
    // Answers for the second cycle. In the stopped case they stay unused: the waiting call ends
    // blocked, leaving 2 requests instead of 4.
    status(0);
    emptyPage();
    QFuture<SyncCycleResult> running = runtime().runOnce();
    waitUntil([&] { return client_->requests().size() == 1; });
    // A write committed now must not ride on the cycle that already asked the service.
    QFuture<SyncCycleResult> after = runtime().runCycleAfterNow();
    QFuture<void> stopped = c.stopMeanwhile ? runtime().stop() : QFuture<void>();
    statusAnswer.complete(HttpResponse{200, {}, R"({"lastSeq":0})"});
    EXPECT_EQ(outcome(running), kIdle);
    EXPECT_EQ(outcome(after), c.outcome);
    EXPECT_EQ(client_->requests().size(), c.requests);
  }
}

TEST_F(ProductionSyncRuntimeTest, ARefusedGateOrAStopDuringTheGateAnswersBlockedWithoutARequest) {
  world_.answers[StagingSyncCheck::explicitOperatorConsent] = CheckAnswer::refuse;
  EXPECT_EQ(outcome(runtime().runOnce()), kBlocked);

  world_.answers[StagingSyncCheck::explicitOperatorConsent] = CheckAnswer::hold;
  QFuture<SyncCycleResult> cycle = runtime().runOnce();
  waitUntil([&] { return world_.held.has_value(); });
  QFuture<void> stopped = runtime().stop();
  // The generation has already moved to 1 while the stop itself is still waiting for the held
  // check.
  EXPECT_EQ(runtime().generation(), 1);
  EXPECT_FALSE(stopped.isFinished());
  // The check passes, yet the cycle ends blocked because the stop came while it was held.
  world_.held->complete(true);
  EXPECT_EQ(outcome(cycle), kBlocked);
  awaitHere(stopped);
  EXPECT_TRUE(client_->requests().isEmpty());
  EXPECT_FALSE(runtime().scheduler().started());
  EXPECT_EQ(runtime().scheduler().interval(), std::chrono::seconds(120));
}

TEST_F(ProductionSyncRuntimeTest, ARefusedPullDropsTheGrantAndFailsTheCycle) {
  status(0);
  client_->respondJson(403, {{"detail", {{"code", "FORBIDDEN"}}}});
  QFuture<SyncCycleResult> cycle = runtime().runOnce();
  try {
    // Awaited directly, since outcome() would turn the exception into text and the status could
    // not be read.
    awaitHere(cycle);
    ADD_FAILURE() << "synced";
  } catch (const SyncHttpException& refusal) {
    EXPECT_EQ(refusal.status(), 403);
  }
  // Once by the gated request, once by the runtime.
  EXPECT_EQ(workspace_->discards, 2);
  // A stop after a failed cycle completes and does not fail.
  awaitHere(runtime().stop());
}

TEST_F(ProductionSyncRuntimeTest, AStopWaitsForACyclePastTheGateAndSwallowsItsFailure) {
  PendingResult<HttpResponse> statusAnswer = client_->hold();
  QFuture<SyncCycleResult> cycle = runtime().runOnce();
  waitUntil([&] { return client_->requests().size() == 1; });
  QFuture<void> stopped = runtime().stop();
  statusAnswer.complete(HttpResponse{500, {}, {}});
  // Past the gate, the cycle reports its own HTTP failure rather than blocked, while the stop's
  // future below completes without throwing.
  EXPECT_EQ(outcome(cycle), "Synchronization request failed (HTTP 500). Pending data is retained.");
  awaitHere(stopped);
}

}  // namespace production_sync_runtime_test
