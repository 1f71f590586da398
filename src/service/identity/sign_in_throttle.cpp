/*
 * Slows down repeated failed sign-ins by locking an address, or an address with one account, for a
 * time that doubles with each failure past the free ones. Each failure is counted in two maps, one
 * per kind of key, and a query answers with the longer of the two locks. Entries leave through a
 * sweep once a window, through a success for the pair, or to make room in a full map. One mutex
 * guards both maps and the sweep time; the private helpers expect it to be held.
 */
#include "service/identity/sign_in_throttle.h"

#include <algorithm>

namespace carvelo::service {
namespace {

// The lock that the failure numbered `failures` sets.
std::int64_t throttleLockSeconds(int failures, int freeFailures, const SignInThrottleLimits& limits) {
  std::int64_t seconds = 0;
  // With the default 5 free pair failures, the 6th locks for 1 second, the 7th for 2 and the 15th
  // for 512; the 16th would reach 1024 and is cut to 900. Stopping at the limit also keeps the
  // doubling from overflowing however many failures there are.
  for (int beyond = failures - freeFailures; beyond > 0 && seconds < limits.longestLockSeconds; --beyond) {
    seconds = seconds == 0 ? limits.firstLockSeconds : seconds * 2;
  }
  return std::min(seconds, limits.longestLockSeconds);
}

}  // namespace

SignInThrottle::SignInThrottle(SignInThrottleLimits limits, UnixClock clock)
    : limits_(limits), clock_(std::move(clock)) {}

std::int64_t SignInThrottle::heldBackSeconds(std::string_view address, std::string_view account) {
  const std::int64_t now = clock_();
  const std::lock_guard lock(mutex_);
  return std::max(lockLeft(addresses_, {std::string(address), {}}, now),
                  lockLeft(pairs_, {std::string(address), std::string(account)}, now));
}

void SignInThrottle::recordFailure(std::string_view address, std::string_view account) {
  const std::int64_t now = clock_();
  const std::lock_guard lock(mutex_);
  // Keys nobody failed with lately go once a window, so memory follows the recent failures.
  if (now >= nextSweep_) {
    forgetEnded(addresses_, now);
    forgetEnded(pairs_, now);
    nextSweep_ = now + limits_.windowSeconds;
  }
  fail(addresses_, {std::string(address), {}}, limits_.freeAddressFailures, now);
  fail(pairs_, {std::string(address), std::string(account)}, limits_.freePairFailures, now);
}

void SignInThrottle::recordSuccess(std::string_view address, std::string_view account) {
  const std::lock_guard lock(mutex_);
  pairs_.erase({std::string(address), std::string(account)});
}

std::size_t SignInThrottle::trackedKeys() {
  const std::lock_guard lock(mutex_);
  return addresses_.size() + pairs_.size();
}

std::int64_t SignInThrottle::lockLeft(const Entries& entries, const Key& key, std::int64_t now) {
  const auto found = entries.find(key);
  return found == entries.end() ? 0 : std::max<std::int64_t>(found->second.lockedUntil - now, 0);
}

void SignInThrottle::fail(Entries& entries, Key key, int freeFailures, std::int64_t now) {
  auto found = entries.find(key);
  if (found == entries.end()) {
    makeRoom(entries, now);
    found = entries.emplace(std::move(key), Entry{}).first;
  } else if (found->second.forgetAt <= now) {
    // An ended entry may still wait for the next sweep, so its count is reset here rather than
    // carried on.
    found->second = Entry{};
  }
  Entry& entry = found->second;
  ++entry.failures;
  // Taking the later end keeps a running lock from shrinking if the clock steps back.
  entry.lockedUntil = std::max(entry.lockedUntil, now + throttleLockSeconds(entry.failures, freeFailures, limits_));
  // A free failure at 1000 sets no lock and is forgotten at 1900 with the default window; a
  // one-second lock set then moves that to 1901.
  entry.forgetAt = std::max(entry.lockedUntil, now) + limits_.windowSeconds;
}

void SignInThrottle::forgetEnded(Entries& entries, std::int64_t now) {
  std::erase_if(entries, [now](const auto& held) { return held.second.forgetAt <= now; });
}

void SignInThrottle::makeRoom(Entries& entries, std::int64_t now) {
  if (entries.size() < limits_.maxTrackedKeys) return;
  forgetEnded(entries, now);
  // The emptiness test covers a limit of 0, where there would be no element to erase.
  if (entries.size() < limits_.maxTrackedKeys || entries.empty()) return;
  // Full of live keys (many addresses at once): the one whose lock would end first goes.
  entries.erase(std::min_element(entries.begin(), entries.end(),
                                 [](const auto& a, const auto& b) { return a.second.forgetAt < b.second.forgetAt; }));
}

}  // namespace carvelo::service
