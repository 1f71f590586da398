#pragma once

#include "data/auth/authenticated_authorization_evidence.h"
#include "data/auth/trusted_time.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace carvelo {

// The wall clock as the trusted time reads it: a step back of up to 120 s
// below the highest reading seen is absorbed (a time-sync correction), a
// larger one is "clockRollback". Reading it never answers less than before.
class WallClockReadings {
 public:
  WallClockReadings() = default;
  explicit WallClockReadings(std::int64_t first) : highest_(first) {}

  // The highest reading so far, this one included.
  std::int64_t read(std::int64_t wallSeconds);

 private:
  std::optional<std::int64_t> highest_;
};

// Trusted time anchored on one evidence answer: the service's time S, the
// monotonic readings t0 just before the request and t1 just after the
// answer, and the wall clock at t1. Not thread-safe: its owner guards it.
class AuthorizationClock {
 public:
  static constexpr std::int64_t kMaxExchangeMicros = 30'000'000;

  // "invalidClock" unless t1 >= t0 and the exchange took at most 30 s.
  AuthorizationClock(const AuthenticatedAuthorizationEvidence& evidence, std::int64_t t0Micros, std::int64_t t1Micros,
                     std::int64_t wallSeconds);

  // The trusted time at these readings; "clockRollback" when the monotonic
  // clock ran backwards or the wall clock stepped back too far.
  TrustedTime read(std::int64_t monotonicMicros, std::int64_t wallSeconds);

  // Later evidence of the same device can only raise the floor.
  void observe(const AuthenticatedAuthorizationEvidence& evidence);

 private:
  std::int64_t serverTime_;
  QString deviceId_;
  std::int64_t t0_;
  std::int64_t t1_;
  std::int64_t wallAtT1_;
  std::int64_t largestServerTime_;
  std::int64_t lastMonotonic_;
  WallClockReadings wall_;
};

}  // namespace carvelo
