#include "service/identity/sign_in_throttle.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace carvelo::service {
namespace sign_in_throttle_test {

constexpr std::int64_t kStart = 1'800'000'000;
constexpr std::int64_t kWindow = 60;
constexpr const char* kStranger = "203.0.113.9";
constexpr const char* kOwnerHome = "198.51.100.4";
constexpr const char* kOwner = "owner@clinic.test";

class SignInThrottleTest : public ::testing::Test {
 protected:
  SignInThrottle& throttle(int freePairFailures, int freeAddressFailures, std::size_t maxTrackedKeys = 1000) {
    SignInThrottleLimits limits;
    limits.freePairFailures = freePairFailures;
    limits.freeAddressFailures = freeAddressFailures;
    limits.firstLockSeconds = 1;
    limits.longestLockSeconds = 8;
    limits.windowSeconds = kWindow;
    limits.maxTrackedKeys = maxTrackedKeys;
    throttle_ = std::make_unique<SignInThrottle>(limits, [this] { return now_; });
    return *throttle_;
  }

  // The whole seconds until the pair may try again, the clock left as it was.
  std::int64_t lockLeft(const std::string& address, const std::string& account) {
    std::int64_t left = 0;
    while (left <= 1000 && throttle_->holdsBack(address, account)) {
      ++left;
      ++now_;
    }
    now_ -= left;
    return left;
  }

  std::int64_t now_ = kStart;
  std::unique_ptr<SignInThrottle> throttle_;
};

TEST_F(SignInThrottleTest, EachFailureBeyondTheFreeOnesLocksThePairTwiceAsLongUpToTheLongest) {
  SignInThrottle& limits = throttle(2, 100);
  // The guesser waits out every lock before the next failure.
  const std::int64_t expectedLocks[] = {0, 0, 1, 2, 4, 8, 8, 8};
  int failure = 0;
  for (const std::int64_t expected : expectedLocks) {
    limits.recordFailure(kStranger, kOwner);
    ++failure;
    EXPECT_EQ(lockLeft(kStranger, kOwner), expected) << "after failure " << failure;
    EXPECT_EQ(limits.heldBackSeconds(kStranger, kOwner), expected) << "after failure " << failure;
    now_ += expected;
  }
}

TEST_F(SignInThrottleTest, AStrangersFailuresHoldBackOnlyTheStrangersAddress) {
  SignInThrottle& limits = throttle(2, 5);
  for (int i = 0; i < 3; ++i) limits.recordFailure(kStranger, kOwner);
  struct Case {
    const char* address;
    std::string account;
    bool heldBack;
  };
  const Case pairLocked[] = {
      {kStranger, kOwner, true},
      {kStranger, "other@clinic.test", false},
      {kOwnerHome, kOwner, false},
  };
  for (const Case& c : pairLocked) EXPECT_EQ(limits.holdsBack(c.address, c.account), c.heldBack) << c.address;

  // Guessing at other accounts from the same address reaches the address's own limit.
  for (int i = 0; i < 3; ++i) limits.recordFailure(kStranger, "guess" + std::to_string(i) + "@clinic.test");
  const Case addressLocked[] = {
      {kStranger, "never-tried@clinic.test", true},
      {kOwnerHome, kOwner, false},
      {"203.0.113.10", kOwner, false},
  };
  for (const Case& c : addressLocked) EXPECT_EQ(limits.holdsBack(c.address, c.account), c.heldBack) << c.address;
}

TEST_F(SignInThrottleTest, TheWaitIsTheLongerOfTheAddressAndPairLocks) {
  SignInThrottle& limits = throttle(1, 3);
  // The pair's fourth failure locks it for 4 s, the address's for 1 s.
  for (int i = 0; i < 4; ++i) limits.recordFailure(kStranger, kOwner);
  EXPECT_EQ(limits.heldBackSeconds(kStranger, kOwner), 4);
  EXPECT_EQ(limits.heldBackSeconds(kStranger, "other@clinic.test"), 1);
  EXPECT_EQ(limits.heldBackSeconds(kOwnerHome, kOwner), 0);
}

TEST_F(SignInThrottleTest, ASuccessClearsThePairButNotTheAddress) {
  SignInThrottle& limits = throttle(2, 5);
  for (int i = 0; i < 3; ++i) limits.recordFailure(kStranger, kOwner);
  now_ += lockLeft(kStranger, kOwner);
  limits.recordSuccess(kStranger, kOwner);
  // The pair starts afresh: two free failures again.
  limits.recordFailure(kStranger, kOwner);
  EXPECT_FALSE(limits.holdsBack(kStranger, kOwner));
  // The address's count went on: its sixth failure locks it for every account.
  limits.recordFailure(kStranger, "other@clinic.test");
  limits.recordFailure(kStranger, "another@clinic.test");
  EXPECT_EQ(lockLeft(kStranger, "never-tried@clinic.test"), 1);
}

TEST_F(SignInThrottleTest, AKeyIsForgottenOnceItsLockAndWindowHavePassed) {
  SignInThrottle& limits = throttle(2, 100);
  for (int i = 0; i < 5; ++i) limits.recordFailure(kStranger, kOwner);
  ASSERT_EQ(lockLeft(kStranger, kOwner), 4);
  // Within the window after the lock the count goes on.
  now_ += 4 + kWindow - 1;
  limits.recordFailure(kStranger, kOwner);
  EXPECT_EQ(lockLeft(kStranger, kOwner), 8);
  // A window after that lock it starts afresh, and memory holds only the keys failed with since.
  now_ += 8 + kWindow;
  limits.recordFailure(kStranger, kOwner);
  EXPECT_EQ(lockLeft(kStranger, kOwner), 0);
  now_ += kWindow;
  limits.recordFailure(kOwnerHome, kOwner);
  EXPECT_EQ(limits.trackedKeys(), 2u);
}

TEST_F(SignInThrottleTest, AFullTableStaysWithinItsBoundAndKeepsTheLongestLocks) {
  constexpr std::size_t kMaxKeys = 4;
  SignInThrottle& limits = throttle(2, 100, kMaxKeys);
  for (int i = 0; i < 6; ++i) limits.recordFailure(kStranger, kOwner);
  ASSERT_EQ(lockLeft(kStranger, kOwner), 8);
  for (int i = 0; i < 50; ++i) {
    limits.recordFailure("192.0.2." + std::to_string(i), "guess" + std::to_string(i) + "@clinic.test");
    ASSERT_LE(limits.trackedKeys(), 2 * kMaxKeys) << i;
  }
  EXPECT_EQ(lockLeft(kStranger, kOwner), 8);
}

}  // namespace sign_in_throttle_test
}  // namespace carvelo::service
