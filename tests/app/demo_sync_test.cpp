#include "app/demo_sync.h"

#include "event_loop_support.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace carvelo {
namespace demo_sync_test {

using testing::waitUntil;

TEST(DemoSyncControllerTest, ACheckIsPendingThenEndsAsTheSwitchAsked) {
  testing::ensureApplication();
  struct Case {
    bool simulateError;
    DemoSyncStatus end;
  };
  for (const Case& c : {Case{false, DemoSyncStatus::notConnected}, Case{true, DemoSyncStatus::error},
                        Case{false, DemoSyncStatus::notConnected}}) {
    DemoSyncController controller;
    std::vector<DemoSyncStatus> seen;
    QObject::connect(&controller, &DemoSyncController::changed, [&] { seen.push_back(controller.status()); });
    QFuture<void> check = controller.retry(c.simulateError);
    EXPECT_EQ(controller.status(), DemoSyncStatus::pending);
    EXPECT_FALSE(check.isFinished());
    waitUntil([&] { return check.isFinished(); });
    EXPECT_EQ(controller.status(), c.end);
    EXPECT_EQ(seen, (std::vector<DemoSyncStatus>{DemoSyncStatus::pending, c.end}));
  }
}

TEST(DemoSyncControllerTest, ARetryWhilePendingIsIgnored) {
  testing::ensureApplication();
  DemoSyncController controller;
  QFuture<void> first = controller.retry(true);
  QFuture<void> second = controller.retry(false);
  EXPECT_TRUE(second.isFinished());
  waitUntil([&] { return first.isFinished(); });
  EXPECT_EQ(controller.status(), DemoSyncStatus::error);
}

TEST(DemoSyncControllerTest, ADiscardedControllersCheckChangesNothing) {
  testing::ensureApplication();
  auto controller = std::make_unique<DemoSyncController>();
  QFuture<void> check = controller->retry(true);
  controller.reset();
  waitUntil([&] { return check.isFinished(); });
  EXPECT_TRUE(check.isCanceled());
}

}  // namespace demo_sync_test
}  // namespace carvelo
