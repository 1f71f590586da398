/*
 * Tests a back and forward history that follows a router. followRouter links the two, so each
 * router.go is recorded, and navigateHistory moves the router to a neighbouring entry without
 * adding a new one. The tests watch the list, the index within it and the router's location.
 */
#include "app/navigation_history.h"

#include "app/event_loop_support.h"
#include "app/router.h"

#include <gtest/gtest.h>

namespace carvelo {
namespace navigation_history_test {

class NavigationHistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensureApplication();
    // Linking records the router's current location, so each test begins with /start at index 0.
    followRouter(history, router);
  }
  Router router{{Route{.pattern = "/:page"}}, "/start"};
  NavigationHistory history;
};

TEST_F(NavigationHistoryTest, RecordsTheCurrentLocationFirst) {
  EXPECT_EQ(history.entries(), QStringList{"/start"});
  EXPECT_EQ(history.index(), 0);
  EXPECT_FALSE(history.backTarget());
  EXPECT_FALSE(history.forwardTarget());
}

TEST_F(NavigationHistoryTest, BackTwiceThenForward) {
  for (const char* page : {"/a", "/b", "/c"}) router.go(page);
  // Two steps back from /c at index 3 reach /a at index 1. The entries beyond it stay, which makes
  // the step forward to /b possible.
  ASSERT_TRUE(navigateHistory(router, history, false));
  ASSERT_TRUE(navigateHistory(router, history, false));
  EXPECT_EQ(router.location(), "/a");
  EXPECT_EQ(history.forwardTarget(), "/b");
  ASSERT_TRUE(navigateHistory(router, history, true));
  EXPECT_EQ(router.location(), "/b");
  EXPECT_EQ(history.entries(), QStringList({"/start", "/a", "/b", "/c"}));
}

TEST_F(NavigationHistoryTest, AVisitAfterStepsBackDropsTheForwardEntries) {
  for (const char* page : {"/a", "/b", "/c"}) router.go(page);
  navigateHistory(router, history, false);
  navigateHistory(router, history, false);
  // The index is at /a here, so the visit cuts off /b and /c before /d is added, and nothing is
  // left ahead.
  router.go("/d");
  EXPECT_EQ(history.entries(), QStringList({"/start", "/a", "/d"}));
  EXPECT_FALSE(navigateHistory(router, history, true));
}

TEST_F(NavigationHistoryTest, TheCurrentLocationAgainAddsNothing) {
  int changes = 0;
  QObject::connect(&history, &NavigationHistory::changed, [&] { ++changes; });
  history.record("/start");
  // Recording the current entry again must not even emit the signal.
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(history.entries().size(), 1);
}

TEST_F(NavigationHistoryTest, KeepsTheLatestFiftyVisits) {
  for (int i = 1; i <= 50; ++i) router.go(QString("/p%1").arg(i));  // 51 with the start
  ASSERT_EQ(history.entries().size(), NavigationHistory::kCapacity);
  EXPECT_EQ(history.entries().first(), "/p1");
  int steps = 0;
  while (navigateHistory(router, history, false)) ++steps;
  // /start was pushed out, leaving /p1 to /p50. Going from the last of 50 entries to the first
  // takes 49 steps.
  EXPECT_EQ(steps, 49);
  EXPECT_EQ(router.location(), "/p1");
}

TEST_F(NavigationHistoryTest, AStepThatLandsElsewhereIsAPlainVisit) {
  for (const char* page : {"/a", "/b"}) router.go(page);
  // The target is /a, but the router then lands on /z. That must be added at index 3, not taken as
  // the step back.
  ASSERT_EQ(history.backTarget(), "/a");
  router.go("/z");  // the pending step is forgotten
  EXPECT_EQ(history.entries(), QStringList({"/start", "/a", "/b", "/z"}));
  EXPECT_EQ(history.index(), 3);
}

}  // namespace navigation_history_test
}  // namespace carvelo
