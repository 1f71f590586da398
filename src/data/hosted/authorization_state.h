#pragma once

#include "data/auth/authorized_workspace.h"
#include "data/hosted/authorization_clock.h"
#include "data/hosted/offline_grant_verifier.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace carvelo {

// The clocks of a workspace: the wall clock in seconds since the Unix epoch
// and a process-local monotonic clock in microseconds (a stopwatch the user
// cannot move). Both are read from any thread.
struct AuthorizationClocks {
  std::function<std::int64_t()> wallSeconds;
  std::function<std::int64_t()> monotonicMicros;

  // The system clock and a stopwatch started now.
  static AuthorizationClocks system();
};

// What an authorized workspace's steps and the writes' checks share: the
// verifier with its grant store, the trusted clock, and the generation that
// every change moves on, so that older authorizations stop passing their
// check. The generation, the closed flag and both clocks sit behind one
// mutex: reading a clock records its readings. The steps below change the
// grant store and run one at a time in call order (the workspace queues
// them); `drop`, `close`, `validationTime` and the authorizations' `check`
// run on any thread at any time. Lock order: the grant store's, then this
// one; never the other way round.
class AuthorizationState : public std::enable_shared_from_this<AuthorizationState> {
 public:
  AuthorizationState(std::shared_ptr<OfflineGrantVerifier> verifier, QString userId, QString shopId,
                     bool usesAuthenticatedGrantTime, AuthorizationClocks clocks);

  // Steps.
  // An authorization from the cached grant; OfflineGrantException. On any
  // denial but "actionDenied" the grant is discarded first.
  CommandAuthorizationPtr authorize(const QString& commandType, const QString& actorId, const QString& deviceId,
                                    const QString& shopId);
  // Stores the evidence and lets the trusted clock learn from it; starts a
  // new generation, and answers true, only when the role, epoch, policy or
  // active state changed, so repeating the same evidence (every readiness
  // check does) voids no authorization in flight. On a failure the grant is
  // discarded first.
  bool recordEvidence(const AuthenticatedAuthorizationEvidence& evidence);
  // Verifies `envelope`, caches it and installs `clock` (none: the wall
  // clock stands in) unless the generation moved past `expected`.
  void installGrant(const QString& envelope, const QString& action, const QString& deviceId, std::int64_t expected,
                    std::optional<AuthorizationClock> clock, std::int64_t serverTime);
  void removeCachedGrant();

  // From any thread.
  // A new generation without clock or grant; the grant itself leaves the
  // store with the next removeCachedGrant.
  void drop();
  // Final: nothing passes any more.
  void close();
  bool isClosed();
  std::int64_t currentGeneration();
  // OfflineGrantException "authorizationChanged" once closed or past `expected`.
  void requireCurrent(std::int64_t expected);
  TrustedTime validationTime();
  // Whether an authorization made at `generation` at the trusted time
  // `authorizedAt` still holds now: OfflineGrantException "bindingMismatch"
  // once the generation moved, "expired" from `expiry` on, "clockRollback"
  // when the trusted time fell below `authorizedAt`.
  void checkStillValid(std::int64_t generation, std::int64_t expiry, std::int64_t authorizedAt);

  const QString& userId() const { return uid_; }
  const QString& shopId() const { return shopId_; }
  bool usesAuthenticatedGrantTime() const { return hosted_; }
  const AuthorizationClocks& clocks() const { return clocks_; }
  const OfflineGrantPolicy& policy() const { return verifier_->policy(); }

 private:
  OfflineGrantStore& store() const { return verifier_->store(); }
  TrustedTime timeLocked();
  bool isCurrent(std::int64_t expected);
  // After a refusal the refusal is what the caller must learn; a store that
  // cannot drop the grant now refuses it again at the next use.
  void discardQuietly() noexcept;

  const std::shared_ptr<OfflineGrantVerifier> verifier_;
  const QString uid_;
  const QString shopId_;
  const bool hosted_;
  const AuthorizationClocks clocks_;
  const std::string cacheKey_;

  std::mutex mutex_;
  std::int64_t generation_ = 0;
  bool closed_ = false;
  std::optional<AuthorizationClock> clock_;
  WallClockReadings wall_;  // stands in for the trusted clock until a renewal installs one
  // Set by a drop at once, while removing the grant from the store waits
  // its turn: nothing may be authorized from it meanwhile.
  bool grantDropped_ = false;
};

}  // namespace carvelo
