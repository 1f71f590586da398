#pragma once

#include "service/identity/unix_clock.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace carvelo::service {

struct SignInThrottleLimits {
  // Failed sign-ins that cost nothing; each one after them holds the key back
  // twice as long as the one before, from firstLockSeconds up to longestLockSeconds.
  int freePairFailures = 5;      // per client address and account
  int freeAddressFailures = 50;  // per client address, over every account tried from it
  std::int64_t firstLockSeconds = 1;
  std::int64_t longestLockSeconds = 15 * 60;
  // A key without a failure for this long after its lock ended starts afresh.
  std::int64_t windowSeconds = 15 * 60;
  // Per kind of key; when full, the key nearest its end is forgotten first.
  std::size_t maxTrackedKeys = 100'000;
};

// Failed sign-ins counted in memory per client address and per pair of
// address and account, never per account alone: a stranger's guesses slow
// down the stranger, and the owner signing in from elsewhere is never held
// back. Nothing is written to the store, which may be full or down. Safe to
// call from several threads.
class SignInThrottle {
 public:
  SignInThrottle(SignInThrottleLimits limits, UnixClock clock);

  // The whole seconds until neither the address nor the address with this
  // account is locked any more; 0 when an attempt may be made now.
  std::int64_t heldBackSeconds(std::string_view address, std::string_view account);
  bool holdsBack(std::string_view address, std::string_view account) { return heldBackSeconds(address, account) > 0; }
  void recordFailure(std::string_view address, std::string_view account);
  // Clears the pair only: signing in to an account of one's own does not
  // wipe out the guesses at others from the same address.
  void recordSuccess(std::string_view address, std::string_view account);

  // The keys held now, addresses and pairs together.
  std::size_t trackedKeys();

 private:
  struct Entry {
    int failures = 0;
    std::int64_t lockedUntil = 0;
    std::int64_t forgetAt = 0;  // the lock's end plus the window
  };
  using Key = std::pair<std::string, std::string>;  // (address, account)
  using Entries = std::map<Key, Entry>;

  static std::int64_t lockLeft(const Entries& entries, const Key& key, std::int64_t now);
  void fail(Entries& entries, Key key, int freeFailures, std::int64_t now);
  void makeRoom(Entries& entries, std::int64_t now);
  static void forgetEnded(Entries& entries, std::int64_t now);

  const SignInThrottleLimits limits_;
  const UnixClock clock_;
  std::mutex mutex_;
  Entries addresses_;  // the account is empty
  Entries pairs_;
  std::int64_t nextSweep_ = 0;
};

}  // namespace carvelo::service
