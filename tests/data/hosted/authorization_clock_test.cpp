#include "data/hosted/authorization_clock.h"
#include "data/auth/offline_grant_exception.h"
#include "data/hosted/grant_test_support.h"

#include <gtest/gtest.h>

namespace carvelo::testing {
namespace authorization_clock_test {

constexpr std::int64_t kSecond = 1'000'000;
constexpr std::int64_t kServerTime = 1765000000;
constexpr std::int64_t kWall = 1765000300;  // the device runs five minutes ahead

AuthenticatedAuthorizationEvidence answer(std::int64_t serverTime = kServerTime) {
  return {QStringLiteral("user-1"),
          QStringLiteral("shop-1"),
          QStringLiteral("till-1"),
          QStringLiteral("owner"),
          1,
          1,
          serverTime,
          true};
}

// Asked at 10 s on the stopwatch, answered 2.5 s later.
AuthorizationClock clock() { return AuthorizationClock(answer(), 10 * kSecond, 12'500'000, kWall); }

TEST(AuthorizationClockTest, AnExchangeOver30SecondsOrBackwardsIsNoClock) {
  EXPECT_EQ(grantRefusal([] { AuthorizationClock(answer(), 0, 30 * kSecond, kWall); }), "");
  EXPECT_EQ(grantRefusal([] { AuthorizationClock(answer(), 0, 30 * kSecond + 1, kWall); }), "invalidClock");
  EXPECT_EQ(grantRefusal([] { AuthorizationClock(answer(), 5, 4, kWall); }), "invalidClock");
}

TEST(AuthorizationClockTest, EarliestCountsFromTheAnswerAndLatestFromTheRequest) {
  AuthorizationClock trusted = clock();
  TrustedTime at = trusted.read(12'500'000, kWall);
  EXPECT_EQ(at.earliest, kServerTime);
  EXPECT_EQ(at.latest, kServerTime + 2 + 1);
  at = trusted.read(72'500'000, kWall + 60);
  EXPECT_EQ(at.earliest, kServerTime + 60);
  EXPECT_EQ(at.latest, kServerTime + 62 + 1);
  // A wall clock that runs fast moves only the latest time.
  at = trusted.read(73'500'000, kWall + 600);
  EXPECT_EQ(at.earliest, kServerTime + 61);
  EXPECT_EQ(at.latest, kServerTime + 600 + 2 + 1);
  // Later evidence of this device raises both; another device's is ignored.
  AuthenticatedAuthorizationEvidence other = answer(kServerTime + 5000);
  other.deviceId = QStringLiteral("till-2");
  trusted.observe(other);
  EXPECT_EQ(trusted.read(73'500'000, kWall + 600).earliest, kServerTime + 61);
  trusted.observe(answer(kServerTime + 5000));
  at = trusted.read(73'500'000, kWall + 600);
  EXPECT_EQ(at.earliest, kServerTime + 5000);
  EXPECT_EQ(at.latest, kServerTime + 5000 + 1);
}

TEST(AuthorizationClockTest, SmallWallStepsBackAreAbsorbedAndNeverAddUp) {
  struct Case {
    const char* what;
    std::vector<std::int64_t> wallSteps;  // seconds from kWall, one reading each, a second apart
    const char* code;
  };
  const Case cases[] = {
      {"one second back", {100, 99}, ""},
      {"120 seconds back", {100, -20}, ""},
      {"121 seconds back", {100, -21}, "clockRollback"},
      {"two steps of 100 seconds", {100, 0, -100}, "clockRollback"},
      {"back and forward again", {100, -20, 200, 80}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AuthorizationClock trusted = clock();
    std::int64_t monotonic = 12'500'000;
    std::int64_t latest = 0;
    const QString refusal = grantRefusal([&] {
      for (const std::int64_t step : c.wallSteps) {
        monotonic += kSecond;
        const TrustedTime at = trusted.read(monotonic, kWall + step);
        EXPECT_GE(at.latest, latest);  // the latest time never falls
        latest = at.latest;
      }
    });
    EXPECT_EQ(refusal, QString::fromLatin1(c.code));
  }
}

TEST(AuthorizationClockTest, AnyMonotonicStepBackIsARollback) {
  AuthorizationClock trusted = clock();
  trusted.read(20 * kSecond, kWall + 8);
  EXPECT_EQ(grantRefusal([&] { trusted.read(20 * kSecond - 1, kWall + 8); }), "clockRollback");
  EXPECT_EQ(grantRefusal([&] { trusted.read(12 * kSecond, kWall); }), "clockRollback");
}

TEST(AuthorizationClockTest, WallReadingsAnswerTheHighestSeen) {
  WallClockReadings wall;
  EXPECT_EQ(wall.read(1000), 1000);
  EXPECT_EQ(wall.read(900), 1000);
  EXPECT_EQ(wall.read(1010), 1010);
  EXPECT_EQ(grantRefusal([&] { wall.read(889); }), "clockRollback");
  EXPECT_EQ(wall.read(890), 1010);
}

}  // namespace authorization_clock_test
}  // namespace carvelo::testing
