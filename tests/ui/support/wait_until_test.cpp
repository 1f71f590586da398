/*
 * Exercises waitUntil with a condition that turns true during the wait and one that stays false.
 */
#include "support/wait_until.h"
#include "ui/design_system/design_test_support.h"

#include <QTimer>

#include <gtest/gtest-spi.h>

namespace carvelo::testing {
namespace wait_until_test {

TEST(WaitUntil, ReturnsOnceTheEventLoopMakesTheConditionHold) {
  ensureApplication();
  bool fired = false;
  // Fires only if waitUntil processes events; merely blocking the thread would leave the flag
  // false.
  QTimer::singleShot(5, [&] { fired = true; });
  EXPECT_TRUE(waitUntil([&] { return fired; }));
}

TEST(WaitUntil, FailsTheTestWhenTheConditionNeverHolds) {
  // Passes only when exactly one nonfatal failure containing this text is raised.
  EXPECT_NONFATAL_FAILURE(waitUntil([] { return false; }, 10), "never held");
}

}  // namespace wait_until_test
}  // namespace carvelo::testing
