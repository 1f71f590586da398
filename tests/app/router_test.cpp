#include "app/router.h"

#include "app/event_loop_support.h"

#include <gtest/gtest.h>

#include <ostream>

#include <deque>

namespace carvelo {
namespace router_test {

using testing::PendingResult;

class RouterTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureApplication(); }

  Router makeRouter(ExitGuard guard = {}) {
    return Router({
        Route{.pattern = "/", .redirect = [](const RouteMatch&) { return std::optional<QString>("/a"); }},
        Route{.pattern = "/a"},
        Route{.pattern = "/items/new"},
        Route{.pattern = "/items/:id", .exitGuard = std::move(guard)},
        Route{.pattern = "/loop", .redirect = [](const RouteMatch&) { return std::optional<QString>("/loop"); }},
    });
  }
};

TEST_F(RouterTest, StartsAtItsInitialLocationThroughRedirects) {
  Router router = makeRouter();
  EXPECT_EQ(router.location(), "/a");
  EXPECT_EQ(router.current().route->pattern, "/a");
}

TEST_F(RouterTest, TheFirstMatchingRouteWins) {
  Router router = makeRouter();
  EXPECT_EQ(router.match("/items/new").route->pattern, "/items/new");
  const RouteMatch item = router.match("/items/new-ish?x=1");
  EXPECT_EQ(item.route->pattern, "/items/:id");
  EXPECT_EQ(item.pathParameter("id"), "new-ish");
  EXPECT_EQ(item.query("x"), "1");
  EXPECT_FALSE(item.query("y"));
}

TEST_F(RouterTest, SegmentsAreMatchedOneByOneAndDecoded) {
  Router router = makeRouter();
  const RouteMatch slash = router.match("/items/a%2Fb");
  ASSERT_TRUE(slash.found());
  EXPECT_EQ(slash.pathParameter("id"), "a/b");
  EXPECT_EQ(slash.path, "/items/a%2Fb");
  // An encoded slash is no separator, and malformed escapes match nothing.
  // A UTF-8 sequence cut off in a segment is malformed, never dropped.
  for (const char* missing :
       {"/items/a/b", "/items/%zz", "/items//", "/nowhere", "/A", "items", "/items/%C3", "/items/abc%E2%82"}) {
    EXPECT_FALSE(router.match(missing).found()) << missing;
  }
}

TEST_F(RouterTest, ARedirectLoopMatchesNothing) {
  Router router = makeRouter();
  EXPECT_FALSE(router.match("/loop").found());
}

TEST_F(RouterTest, GoReplacesTheLocationAndSignals) {
  Router router = makeRouter();
  QStringList reported;
  QObject::connect(&router, &Router::locationChanged, [&](const QString& location) { reported.append(location); });
  router.go("/items/7?tab=2");
  router.go("/items/7?tab=2");  // the same location again changes nothing
  router.go("/");
  EXPECT_EQ(reported, QStringList({"/items/7?tab=2", "/a"}));
  EXPECT_EQ(router.location(), "/a");
  router.go("/missing?q=1");
  EXPECT_FALSE(router.current().found());
  EXPECT_EQ(router.location(), "/missing?q=1");
}

struct GuardCase {
  const char* target;
  bool asks;
};

void PrintTo(const GuardCase& row, std::ostream* out) { *out << row.target; }

class RouterExitGuard : public RouterTest, public ::testing::WithParamInterface<GuardCase> {};

TEST_P(RouterExitGuard, IsAskedOnlyWhenThePageIsLeft) {
  int asked = 0;
  Router router = makeRouter([&](QObject*) {
    ++asked;
    PendingResult<bool> answer;
    answer.complete(false);
    return answer.future();
  });
  router.go("/items/7");
  router.go(GetParam().target);
  EXPECT_EQ(asked, GetParam().asks ? 1 : 0);
  EXPECT_EQ(router.location(), GetParam().asks ? QString("/items/7") : QString(GetParam().target));
}

INSTANTIATE_TEST_SUITE_P(Targets, RouterExitGuard,
                         ::testing::Values(GuardCase{"/a", true}, GuardCase{"/items/8", true},
                                           GuardCase{"/missing", true}, GuardCase{"/items/7?tab=2", false}));

TEST_F(RouterExitGuard, APendingAnswerDecidesLater) {
  PendingResult<bool> answer;
  QObject* context = nullptr;
  Router router = makeRouter([&](QObject* page) {
    context = page;
    return answer.future();
  });
  QObject page;
  router.go("/items/7");
  router.setPageContext(&page);
  router.go("/a");
  EXPECT_EQ(context, &page);
  EXPECT_EQ(router.location(), "/items/7");
  answer.complete(true);
  ASSERT_TRUE(testing::waitUntil([&] { return router.location() == "/a"; }));
}

TEST_F(RouterExitGuard, AnAnswerArrivingAfterTheRouterMovedOnIsDropped) {
  std::deque<QFuture<bool>> answers;
  PendingResult<bool> late;
  PendingResult<bool> now;
  now.complete(true);
  answers = {late.future(), now.future()};
  Router router = makeRouter([&](QObject*) {
    QFuture<bool> next = answers.front();
    answers.pop_front();
    return next;
  });
  router.go("/items/7");
  router.go("/a");          // waits on the late answer
  router.go("/items/new");  // allowed at once
  late.complete(true);
  testing::drainEvents();
  EXPECT_EQ(router.location(), "/items/new");
}

}  // namespace router_test
}  // namespace carvelo
