#include "data/hosted/authorization_state.h"

#include "data/hosted/grant_test_support.h"
#include "data/hosted/workspace_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

namespace carvelo::testing {
namespace authorization_state_threads_test {

const QString kExpense = QStringLiteral("expense.record");
const QString kTill = QStringLiteral("till-1");

// The state the writes' workers and the UI thread share, under eight
// workers that authorize and check while the UI thread renews, records
// evidence and discards. The workspace runs the grant-store steps one at a
// time on its queue; here they take turns under one lock on the threads
// that ask, with no Qt thread pool or future in between, so that the
// ThreadSanitizer build of this test sees every hand-over.
class AuthorizationStateThreadsTest : public ::testing::Test {
 protected:
  template <typename Step>
  auto inTurn(Step&& step) {
    std::lock_guard lock(queue_);
    return step();
  }

  // What a renewal in hosted production does once the service answered.
  void renew(std::int64_t serverTime) {
    const AuthenticatedAuthorizationEvidence evidence = ownerEvidence(serverTime);
    const std::int64_t generation = state_->currentGeneration();
    const AuthorizationClock clock(evidence, hand_.monotonic, hand_.monotonic, hand_.wall);
    const bool moved = inTurn([&] { return state_->recordEvidence(evidence); });
    inTurn([&] { state_->installGrant(envelope_, kExpense, kTill, generation + (moved ? 1 : 0), clock, serverTime); });
  }

  GrantWorld world_;
  HandClocks hand_;
  const QString envelope_ = QString::fromStdString(signedEnvelope(GrantWorld::key(), ownerPayload()));
  const std::shared_ptr<AuthorizationState> state_ = std::make_shared<AuthorizationState>(
      world_.verifier(), QStringLiteral("user-1"), QStringLiteral("shop-1"), true, hand_.clocks());
  std::mutex queue_;
};

TEST_F(AuthorizationStateThreadsTest, ChecksOnWorkersWhileTheUiThreadRenewsRecordsAndDiscards) {
  renew(kIssuedAt);
  CheckingWorkers workers(8, [this] {
    return inTurn(
        [this] { return state_->authorize(kExpense, QStringLiteral("user-1"), kTill, QStringLiteral("shop-1")); });
  });
  for (int round = 1; round <= 40; ++round) {
    hand_.pass(1);
    renew(kIssuedAt + 3 * round);
    inTurn([&] { state_->recordEvidence(ownerEvidence(kIssuedAt + 3 * round + 1)); });
    if (round % 4 == 0) {
      state_->drop();
      inTurn([&] { state_->removeCachedGrant(); });
    }
  }
  workers.stop();
  EXPECT_TRUE(workers.unexpected().isEmpty()) << workers.unexpected().join(QStringLiteral(", ")).toStdString();
  EXPECT_GT(workers.passed(), 0);
}

}  // namespace authorization_state_threads_test
}  // namespace carvelo::testing
