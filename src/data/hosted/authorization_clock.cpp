/*
 * Brackets the real time between an earliest and a latest second, starting from one service time
 * and the local clock readings taken around the request for it. A read first refuses clocks that
 * ran back, then adds the elapsed time to the service time; later evidence can only lift the floor
 * under both bounds.
 */
#include "data/hosted/authorization_clock.h"

#include "data/auth/offline_grant_exception.h"
#include "data/hosted/offline_grant_verifier.h"

#include <algorithm>

namespace carvelo {
namespace {

constexpr std::int64_t kMicrosPerSecond = 1'000'000;

}  // namespace

std::int64_t WallClockReadings::read(std::int64_t wallSeconds) {
  if (highest_ && wallSeconds < *highest_ - kClockStepToleranceSeconds) {
    throw OfflineGrantException(QStringLiteral("clockRollback"));
  }
  highest_ = highest_ ? std::max(*highest_, wallSeconds) : wallSeconds;
  return *highest_;
}

AuthorizationClock::AuthorizationClock(const AuthenticatedAuthorizationEvidence& evidence, std::int64_t t0Micros,
                                       std::int64_t t1Micros, std::int64_t wallSeconds)
    : serverTime_(evidence.serverTime),
      deviceId_(evidence.deviceId),
      t0_(t0Micros),
      t1_(t1Micros),
      wallAtT1_(wallSeconds),
      largestServerTime_(evidence.serverTime),
      lastMonotonic_(t1Micros),
      wall_(wallSeconds) {
  if (t1Micros < t0Micros || t1Micros - t0Micros > kMaxExchangeMicros) {
    throw OfflineGrantException(QStringLiteral("invalidClock"));
  }
}

TrustedTime AuthorizationClock::read(std::int64_t monotonicMicros, std::int64_t wallSeconds) {
  // Both clock checks come before lastMonotonic_ moves, so a refused reading changes no state.
  if (monotonicMicros < lastMonotonic_) throw OfflineGrantException(QStringLiteral("clockRollback"));
  const std::int64_t wall = wall_.read(wallSeconds);
  lastMonotonic_ = monotonicMicros;
  const std::int64_t sinceAnswer = (monotonicMicros - t1_) / kMicrosPerSecond;
  const std::int64_t sinceRequest = (monotonicMicros - t0_) / kMicrosPerSecond;
  const std::int64_t exchange = (t1_ - t0_) / kMicrosPerSecond;
  TrustedTime time;
  time.earliest = std::max(largestServerTime_, serverTime_ + sinceAnswer);
  // With service time 1000, an exchange of 2 s and a read 10 s after the answer, earliest is 1010
  // and latest 1000 + 12 + 1 = 1013. Had the wall clock gained 100 s meanwhile, latest would be
  // 1103. The added second covers fractions lost in the divisions.
  time.latest = std::max(largestServerTime_, serverTime_ + std::max(sinceRequest, wall - wallAtT1_ + exchange)) + 1;
  return time;
}

void AuthorizationClock::observe(const AuthenticatedAuthorizationEvidence& evidence) {
  if (evidence.deviceId == deviceId_) largestServerTime_ = std::max(largestServerTime_, evidence.serverTime);
}

}  // namespace carvelo
