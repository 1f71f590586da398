/*
 * Checks how the staging gate turns its individual checks into three answers: whether a sync cycle
 * may run, whether a bootstrap page may be pulled, and a per-check inspection. A StagingGateWorld
 * supplies the answer of each check, records in runs which operations were asked, and builds the
 * gate under test. Permission stops at the first refusal, while an inspection starts all
 * operations and reports on each check, so the tests compare both the answers and the recorded
 * order.
 */
#include "data/sync/controlled_staging_gate.h"

#include "staging_gate_world.h"
#include "sync_cycle_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using namespace carvelo;
using namespace carvelo::testing;

namespace controlled_staging_gate_test {

using C = StagingSyncCheck;

// Keeps just the checks that did not pass, so a table row can name the expected refusals and an
// empty set means that nothing was refused.
std::set<C> refused(const StagingInspection& inspection) {
  std::set<C> found;
  for (const auto& [check, passed] : inspection) {
    if (!passed) found.insert(check);
  }
  return found;
}

// The expected refusals when the app is no longer current: the inspection then reports each check
// as false, whatever its own answer would be.
std::set<C> everyCheck() { return {kStagingSyncChecks.begin(), kStagingSyncChecks.end()}; }

TEST(ControlledStagingGateTest, CycleBootstrapPageAndInspectionFollowTheChecks) {
  ensureEventLoop();
  // These three checks rest on one operation, recorded as activeMembership. When it fails, the
  // inspection must mark all three false, not just the one whose answer was arranged.
  const C evidence[] = {C::activeMembership, C::registeredDevice, C::currentAuthorizationEvidence};
  const struct {
    const char* name;
    std::function<void(StagingGateWorld&)> arrange;
    bool cycle;
    bool bootstrapPage;
    std::set<C> inspectedFalse;
  } cases[] = {
      {"every check passes", [](StagingGateWorld&) {}, true, true, {}},
      {"bootstrap not ready",
       [](StagingGateWorld& w) { w.answers[C::bootstrapReady] = CheckAnswer::refuse; },
       false,
       true,
       {C::bootstrapReady}},
      {"absent check",
       [](StagingGateWorld& w) { w.answers[C::trustedStagingEndpoint] = CheckAnswer::absent; },
       false,
       false,
       {C::trustedStagingEndpoint}},
      {"failing evidence",
       [](StagingGateWorld& w) { w.answers[C::activeMembership] = CheckAnswer::fail; },
       false,
       false,
       {std::begin(evidence), std::end(evidence)}},
      {"no consent is not inspected", [](StagingGateWorld& w) { w.consent = false; }, false, false, {}},
      {"no longer current", [](StagingGateWorld& w) { w.current = false; }, false, false, everyCheck()},
  };
  // Two rows show where the answers part. Without bootstrapReady the cycle is refused but the
  // bootstrap page is still allowed, since that page is what comes before readiness. Without
  // consent both are refused, yet the inspection lists no refusal.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new world per row keeps one row's arranged answers and flags from reaching the next.
    StagingGateWorld world;
    c.arrange(world);
    const auto gate = world.gate();
    EXPECT_EQ(awaitHere(gate->permitsCycle()), c.cycle);
    EXPECT_EQ(awaitHere(gate->permitsBootstrapPage()), c.bootstrapPage);
    const StagingInspection inspection = awaitHere(gate->inspect());
    // The inspection must hold an entry for each check, even an absent one; otherwise a missing
    // entry would look like a pass in the comparison below.
    EXPECT_EQ(inspection.size(), kStagingSyncChecks.size());
    EXPECT_EQ(refused(inspection), c.inspectedFalse);
  }
}

TEST(ControlledStagingGateTest, AFailingCheckRefusesOrWithPropagationFails) {
  ensureEventLoop();
  StagingGateWorld world;
  world.answers[C::noLegacyWorkspace] = CheckAnswer::fail;
  const auto gate = world.gate();
  EXPECT_FALSE(awaitHere(gate->permitsCycle()));
  // By default the error is turned into a refusal; passing true lets it reach the caller through
  // the future.
  EXPECT_THROW(awaitHere(gate->permitsCycle(true)), std::runtime_error);
}

TEST(ControlledStagingGateTest, ChecksRunInOrderOnceEachAndStopAtTheFirstRefusal) {
  ensureEventLoop();
  StagingGateWorld world;
  const auto gate = world.gate();
  ASSERT_TRUE(awaitHere(gate->permitsCycle()));
  // The shared authorization evidence and deployment check run once per evaluation.
  const std::vector<C> oncePerOperation = {C::freshIdentity,
                                           C::activeMembership,
                                           C::serverLedgerV2Capability,
                                           C::correctionPolicyApproved,
                                           C::stockAuthorityPolicyApproved,
                                           C::noLegacyWorkspace,
                                           C::bootstrapReady,
                                           C::explicitOperatorConsent,
                                           C::trustedStagingEndpoint};
  EXPECT_EQ(world.runs, oncePerOperation);
  // runs accumulates over calls, so it is cleared to let the next comparison see one evaluation
  // alone.
  world.runs.clear();
  awaitHere(gate->inspect());
  EXPECT_EQ(world.runs, oncePerOperation);
  world.runs.clear();
  awaitHere(gate->permitsBootstrapPage());
  // The bootstrap page must not even ask for readiness, rather than ask and ignore the answer.
  EXPECT_EQ(std::count(world.runs.begin(), world.runs.end(), C::bootstrapReady), 0);

  StagingGateWorld refusing;
  refusing.answers[C::serverLedgerV2Capability] = CheckAnswer::refuse;
  EXPECT_FALSE(awaitHere(refusing.gate()->permitsCycle()));
  // The third operation refuses, so the list ends with it and the remaining six are not asked.
  EXPECT_EQ(refusing.runs, (std::vector<C>{C::freshIdentity, C::activeMembership, C::serverLedgerV2Capability}));
}

TEST(ControlledStagingGateTest, AnInspectionAsksEveryCheckBeforeTheFirstAnswers) {
  ensureEventLoop();
  StagingGateWorld world;
  // Holding leaves the first answer pending until the test completes it, which shows whether the
  // other operations wait for it.
  world.answers[C::freshIdentity] = CheckAnswer::hold;
  QFuture<StagingInspection> inspection = world.gate()->inspect();
  // Each operation is asked once, in the checks' order, while the first still runs.
  EXPECT_EQ(world.runs,
            (std::vector<C>{C::freshIdentity, C::activeMembership, C::serverLedgerV2Capability,
                            C::correctionPolicyApproved, C::stockAuthorityPolicyApproved, C::noLegacyWorkspace,
                            C::bootstrapReady, C::explicitOperatorConsent, C::trustedStagingEndpoint}));
  ASSERT_TRUE(world.held);
  world.held->complete(true);
  EXPECT_TRUE(refused(awaitHere(inspection)).empty());
}

TEST(ControlledStagingGateTest, GoingToTheBackgroundDuringTheChecksRefuses) {
  ensureEventLoop();
  StagingGateWorld world;
  // The endpoint check is the last one asked, so the app stops being current after the other
  // checks have passed. Looking at that state just once at the start would wrongly permit the
  // cycle.
  world.onRun = [&world](C check) {
    if (check == C::trustedStagingEndpoint) world.current = false;
  };
  EXPECT_FALSE(awaitHere(world.gate()->permitsCycle()));
}

TEST(ControlledStagingGateTest, AnAnswerWithoutAValueCountsAsRefused) {
  ensureEventLoop();
  StagingGateWorld world;
  world.answers[C::freshIdentity] = CheckAnswer::hold;
  const auto gate = world.gate();
  QFuture<bool> cycle = gate->permitsCycle(true);
  ASSERT_TRUE(world.held);
  // Finishes the promise without adding a result. Even with propagation on, this must give false
  // and not an exception, because there is no error to pass on.
  world.held->promise->finish();
  EXPECT_FALSE(awaitHere(cycle));
}

}  // namespace controlled_staging_gate_test
