/*
 * A worker started by runInFreshWorker keeps waitForFreshWorkers returning false until it has
 * ended, whether by returning or by throwing, and its future then hands on the value or the
 * exception.
 */
#include "data/local/worker_futures.h"

#include <gtest/gtest.h>

#include <QString>

#include <future>
#include <stdexcept>

namespace carvelo {
namespace worker_futures_test {

using std::chrono::milliseconds;

TEST(FreshWorkers, TheExitWaitsForAWorkerStillRunningAndEndsOnceItIsDone) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // The worker blocks on the shared future, so it cannot end before set_value below, and the 20 ms
  // wait has to run out.
  const QFuture<int> running = runInFreshWorker<int>([released] {
    released.wait();
    return 7;
  });
  EXPECT_FALSE(waitForFreshWorkers(milliseconds(20)));

  release.set_value();
  EXPECT_TRUE(waitForFreshWorkers(milliseconds(10'000)));
  EXPECT_TRUE(running.isFinished());
  EXPECT_EQ(running.result(), 7);
}

TEST(FreshWorkers, AFailedWorkerCountsAsEndedAndHandsOnItsException) {
  const QFuture<int> failing = runInFreshWorker<int>([]() -> int { throw std::runtime_error("disk gone"); });
  ASSERT_TRUE(waitForFreshWorkers(milliseconds(10'000)));
  try {
    failing.result();
    FAIL() << "the worker's exception was lost";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "disk gone");
  }
}

}  // namespace worker_futures_test
}  // namespace carvelo
