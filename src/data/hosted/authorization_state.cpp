/*
 * Decides whether a command may run on the cached grant, and keeps that decision revocable until
 * the command is used. authorize verifies the cached grant and returns an object that remembers
 * the current generation; its check later compares the two, so a drop, a close, changed evidence
 * or a newly installed grant voids it. installGrant and recordEvidence feed the store and the
 * trusted clock. The mutex must be free whenever the store is called, because the callback in
 * installGrant takes it while the store is being updated.
 */
#include "data/hosted/authorization_state.h"

#include "data/auth/offline_grant_exception.h"
#include "data/hosted/offline_grant_record.h"

#include <QDateTime>
#include <QElapsedTimer>

namespace carvelo {

namespace {

[[noreturn]] void refuse(const char* code) { throw OfflineGrantException(QString::fromLatin1(code)); }

// The command authorization of one grant at one generation.
class GrantAuthorization final : public VerifiedCommandAuthorization {
 public:
  GrantAuthorization(std::shared_ptr<AuthorizationState> state, std::int64_t generation, VerifiedOfflineGrant grant,
                     QString commandType, std::int64_t authorizedAt)
      : state_(std::move(state)),
        generation_(generation),
        grant_(std::move(grant)),
        commandType_(std::move(commandType)),
        authorizedAt_(authorizedAt) {}

  QString commandType() const override { return commandType_; }
  QString grantRole() const override { return grant_.role; }
  std::int64_t grantExpiry() const override { return grant_.exp; }

  void check(const QString& commandType, const QString& actorId, const QString& deviceId,
             const QString& shopId) const override {
    // The authorization covers the one command type it was made for: another action is refused
    // here even when the grant lists it.
    if (actorId != grant_.uid || shopId != grant_.shopId || deviceId != grant_.deviceId ||
        commandType != commandType_ || !grant_.actions.contains(commandType)) {
      refuse("bindingMismatch");
    }
    state_->checkStillValid(generation_, grant_.exp, authorizedAt_);
  }

 private:
  std::shared_ptr<AuthorizationState> state_;
  std::int64_t generation_;
  VerifiedOfflineGrant grant_;
  QString commandType_;
  std::int64_t authorizedAt_;
};

}  // namespace

AuthorizationClocks AuthorizationClocks::system() {
  // Copies of the returned functions share this stopwatch, so they count from the same start.
  auto stopwatch = std::make_shared<QElapsedTimer>();
  stopwatch->start();
  return {[] { return QDateTime::currentSecsSinceEpoch(); },
          [stopwatch] { return static_cast<std::int64_t>(stopwatch->nsecsElapsed() / 1000); }};
}

// cacheKey_ is built from uid_ and shopId_ after the arguments were moved into them, which works
// because the class declares it after both.
AuthorizationState::AuthorizationState(std::shared_ptr<OfflineGrantVerifier> verifier, QString userId, QString shopId,
                                       bool usesAuthenticatedGrantTime, AuthorizationClocks clocks)
    : verifier_(std::move(verifier)),
      uid_(std::move(userId)),
      shopId_(std::move(shopId)),
      hosted_(usesAuthenticatedGrantTime),
      clocks_(std::move(clocks)),
      cacheKey_(grantCacheKey(uid_, shopId_)) {}

TrustedTime AuthorizationState::timeLocked() {
  if (clock_) return clock_->read(clocks_.monotonicMicros(), clocks_.wallSeconds());
  // Without an installed clock the interval shrinks to one point, the highest wall reading seen
  // here.
  const std::int64_t seconds = wall_.read(clocks_.wallSeconds());
  return {seconds, seconds};
}

TrustedTime AuthorizationState::validationTime() {
  std::lock_guard lock(mutex_);
  return timeLocked();
}

void AuthorizationState::checkStillValid(std::int64_t generation, std::int64_t expiry, std::int64_t authorizedAt) {
  std::lock_guard lock(mutex_);
  if (closed_ || generation_ != generation) refuse("bindingMismatch");
  const TrustedTime now = timeLocked();
  // The later bound decides, so a grant is refused as soon as its expiry may have been reached.
  if (now.latest >= expiry) refuse("expired");
  if (now.earliest < authorizedAt) refuse("clockRollback");
}

std::int64_t AuthorizationState::currentGeneration() {
  std::lock_guard lock(mutex_);
  return generation_;
}

bool AuthorizationState::isClosed() {
  std::lock_guard lock(mutex_);
  return closed_;
}

bool AuthorizationState::isCurrent(std::int64_t expected) {
  std::lock_guard lock(mutex_);
  return !closed_ && generation_ == expected;
}

void AuthorizationState::requireCurrent(std::int64_t expected) {
  if (!isCurrent(expected)) refuse("authorizationChanged");
}

void AuthorizationState::drop() {
  std::lock_guard lock(mutex_);
  ++generation_;
  clock_.reset();
  grantDropped_ = true;
}

void AuthorizationState::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  ++generation_;
}

void AuthorizationState::removeCachedGrant() {
  store().update([this](Json& record) { record.erase(cacheKey_); });
}

void AuthorizationState::discardQuietly() noexcept {
  try {
    // drop comes first because it changes memory alone: its flag keeps the grant unusable even
    // when the removal from the store throws.
    drop();
    removeCachedGrant();
  } catch (...) {
  }
}

CommandAuthorizationPtr AuthorizationState::authorize(const QString& commandType, const QString& actorId,
                                                      const QString& deviceId, const QString& shopId) {
  std::int64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    if (closed_ || actorId != uid_ || shopId != shopId_) refuse("bindingMismatch");
    if (grantDropped_) refuse("onlineEvidenceRequired");
    generation = generation_;
  }
  std::optional<QString> cached;
  try {
    cached = store().update([this](Json& record) { return cachedGrantOf(record, cacheKey_); });
  } catch (...) {
    // A store that cannot be read is no proof that nothing is cached.
    refuse("verificationUnavailable");
  }
  // close moves the generation too, so this one comparison catches both a drop and a close that
  // came during the store read.
  if (currentGeneration() != generation) refuse("authorizationChanged");
  if (!cached) refuse("onlineEvidenceRequired");
  try {
    const TrustedTime at = validationTime();
    VerifiedOfflineGrant grant = verifier_->verify(*cached, commandType, deviceId, at.earliest, shopId, actorId);
    requireCurrent(generation);
    // The verifier was given the earlier bound; the expiry must also lie beyond the later one,
    // read again so that the time spent verifying counts. With an interval of 1010 to 1013, an
    // expiry of 1012 is refused.
    if (validationTime().latest >= grant.exp) refuse("expired");
    // The authorization shares ownership of this state, so its check works however long it is
    // kept. The state itself must be held by a shared_ptr for this call to succeed.
    return std::make_shared<GrantAuthorization>(shared_from_this(), generation, std::move(grant), commandType,
                                                at.earliest);
  } catch (const OfflineGrantException& refusal) {
    // A grant that merely lacks this action still serves the others.
    if (refusal.code() != QStringLiteral("actionDenied") && isCurrent(generation)) discardQuietly();
    throw;
  }
}

bool AuthorizationState::recordEvidence(const AuthenticatedAuthorizationEvidence& evidence) {
  try {
    {
      std::lock_guard lock(mutex_);
      if (closed_ || evidence.uid != uid_ || evidence.shopId != shopId_) refuse("bindingMismatch");
    }
    const bool changed = store().recordOnlineEvidence(evidence);
    std::lock_guard lock(mutex_);
    if (changed) ++generation_;
    if (clock_) clock_->observe(evidence);
    return changed;
  } catch (...) {
    // Both lock guards have been released by the time this runs, so drop can take the mutex, which
    // is not recursive.
    discardQuietly();
    throw;
  }
}

void AuthorizationState::installGrant(const QString& envelope, const QString& action, const QString& deviceId,
                                      std::int64_t expected, std::optional<AuthorizationClock> clock,
                                      std::int64_t serverTime) {
  // A new clock comes with the service's own time; without one, the later bound of the time now in
  // use stands in.
  const std::int64_t trustedTime = clock ? serverTime : validationTime().latest;
  const VerifiedOfflineGrant grant = verifier_->verify(envelope, action, deviceId, trustedTime, shopId_, uid_);
  if (clock && clock->read(clocks_.monotonicMicros(), clocks_.wallSeconds()).latest >= grant.exp) refuse("expired");
  requireCurrent(expected);
  store().update([&](Json& record) {
    // The generation may have moved while this update waited for the store, so it is compared
    // again before the envelope is written.
    requireCurrent(expected);
    record[cacheKey_] = toStd(envelope);
  });
  std::lock_guard lock(mutex_);
  // A drop or close can still land after the store update. The envelope is then cached, but the
  // flag or the closed state keeps authorize from using it.
  if (closed_ || generation_ != expected) refuse("authorizationChanged");
  clock_ = std::move(clock);
  grantDropped_ = false;
  // Authorizations made from the previous grant stop passing their check here, and so does the
  // caller's own `expected`.
  ++generation_;
}

}  // namespace carvelo
