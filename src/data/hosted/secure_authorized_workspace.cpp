#include "data/hosted/secure_authorized_workspace.h"

#include "data/auth/offline_grant_exception.h"
#include "data/hosted/async_steps.h"
#include "data/hosted/auth_failure.h"
#include "data/hosted/authorization_clock.h"
#include "data/hosted/blocking_secure_entry.h"
#include "data/hosted/http_client.h"
#include "data/hosted/offline_grant_record.h"
#include "data/hosted/sync_http_exception.h"
#include "data/operation_queue.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>

#include <mutex>
#include <optional>
#include <thread>

namespace carvelo {

using Core = SecureAuthorizedWorkspace::Core;

namespace {

[[noreturn]] void refuse(const char* code) { throw OfflineGrantException(QString::fromLatin1(code)); }

}  // namespace

// What the workers and the UI thread share. The generation, the closed flag
// and both clocks sit behind one mutex: reading a clock records its readings.
// Lock order: the grant store's, then this one; never the other way round.
struct SecureAuthorizedWorkspace::Core {
  std::shared_ptr<OfflineGrantVerifier> verifier;
  QString uid;
  QString shopId;
  bool hosted = false;
  AuthorizationClocks clocks;
  std::string cacheKey;

  std::mutex mutex;
  std::int64_t generation = 0;
  bool closed = false;
  std::optional<AuthorizationClock> clock;
  WallClockReadings wall;  // stands in for the trusted clock until a renewal installs one
  // Set by a discard at once, while removing the grant from the store waits
  // its turn: nothing may be authorized from it meanwhile.
  bool grantDropped = false;

  OfflineGrantStore& store() const { return verifier->store(); }

  TrustedTime timeLocked() {
    if (clock) return clock->read(clocks.monotonicMicros(), clocks.wallSeconds());
    const std::int64_t seconds = wall.read(clocks.wallSeconds());
    return {seconds, seconds};
  }

  TrustedTime validationTime() {
    std::lock_guard lock(mutex);
    return timeLocked();
  }

  std::int64_t currentGeneration() {
    std::lock_guard lock(mutex);
    return generation;
  }

  bool isCurrent(std::int64_t expected) {
    std::lock_guard lock(mutex);
    return !closed && generation == expected;
  }

  void requireCurrent(std::int64_t expected) {
    if (!isCurrent(expected)) refuse("authorizationChanged");
  }

  // A new generation without clock or grant, from any thread.
  void drop() {
    std::lock_guard lock(mutex);
    ++generation;
    clock.reset();
    grantDropped = true;
  }

  void removeCachedGrant() {
    store().update([this](Json& record) { record.erase(cacheKey); });
  }

  // On the queue.
  void discard() {
    drop();
    removeCachedGrant();
  }

  // After a refusal the refusal is what the caller must learn; a store that
  // cannot drop the grant now refuses it again at the next use.
  void discardQuietly() noexcept {
    try {
      discard();
    } catch (...) {
    }
  }
};

namespace {

// The command authorization of one grant at one generation.
class GrantAuthorization final : public VerifiedCommandAuthorization {
 public:
  GrantAuthorization(std::shared_ptr<Core> core, std::int64_t generation, VerifiedOfflineGrant grant,
                     QString commandType, std::int64_t authorizedAt)
      : core_(std::move(core)),
        generation_(generation),
        grant_(std::move(grant)),
        commandType_(std::move(commandType)),
        authorizedAt_(authorizedAt) {}

  QString commandType() const override { return commandType_; }
  QString grantRole() const override { return grant_.role; }

  void check(const QString& commandType, const QString& actorId, const QString& deviceId,
             const QString& shopId) const override {
    std::lock_guard lock(core_->mutex);
    if (core_->closed || core_->generation != generation_) refuse("bindingMismatch");
    if (actorId != grant_.uid || shopId != grant_.shopId || deviceId != grant_.deviceId ||
        commandType != commandType_ || !grant_.actions.contains(commandType)) {
      refuse("bindingMismatch");
    }
    const TrustedTime now = core_->timeLocked();
    if (now.latest >= grant_.exp) refuse("expired");
    if (now.earliest < authorizedAt_) refuse("clockRollback");
  }

 private:
  std::shared_ptr<Core> core_;
  std::int64_t generation_;
  VerifiedOfflineGrant grant_;
  QString commandType_;
  std::int64_t authorizedAt_;
};

// Runs `step` after every earlier grant-store step; a workspace already
// gone has nothing left to change.
QFuture<void> queued(const std::weak_ptr<OperationQueue>& queue, std::function<void()> step) {
  const std::shared_ptr<OperationQueue> running = queue.lock();
  if (!running) {
    return failedFuture<void>(std::make_exception_ptr(OfflineGrantException(QStringLiteral("authorizationChanged"))));
  }
  return andThen(running->run<bool>([step = std::move(step)] {
    step();
    return true;
  }),
                 [](bool) {});
}

// Whatever `future` gives; on a failure `recover` runs first, and then the
// failure passes on unchanged whatever the recovery did.
QFuture<void> afterFailure(QFuture<void> future, std::function<QFuture<void>(std::exception_ptr)> recover) {
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  QFuture<void> result = promise->future();
  whenFinished(std::move(future), [promise, recover = std::move(recover)](QFuture<void> finished) {
    try {
      finished.waitForFinished();
    } catch (...) {
      const std::exception_ptr failure = std::current_exception();
      QFuture<void> recovered;
      try {
        recovered = recover(failure);
      } catch (...) {
        recovered = succeededFuture();
      }
      whenFinished(recovered, [promise, failure](QFuture<void>) {
        promise->setException(failure);
        promise->finish();
      });
      return;
    }
    promise->finish();
  });
  return result;
}

// The failures after which hosted production keeps working offline on the
// grant it has: the service or the network out of reach for a while.
bool keepsGrant(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const HttpFailure& transport) {
    return transport.kind() != HttpFailureKind::bodyTooLarge;
  } catch (const SyncHttpException& refusal) {
    return refusal.status() >= 500;
  } catch (const AuthException& identity) {
    // A token that could not be refreshed offline says nothing about the membership.
    return identity.failure() == AuthFailure::network || identity.failure() == AuthFailure::unavailable;
  } catch (...) {
    return false;
  }
}

QFuture<void> recordEvidence(const std::shared_ptr<Core>& core, const std::weak_ptr<OperationQueue>& queue,
                             const AuthenticatedAuthorizationEvidence& evidence) {
  return queued(queue, [core, evidence] {
    try {
      {
        std::lock_guard lock(core->mutex);
        if (core->closed || evidence.uid != core->uid || evidence.shopId != core->shopId) refuse("bindingMismatch");
        ++core->generation;
      }
      core->store().recordOnlineEvidence(evidence);
      std::lock_guard lock(core->mutex);
      if (core->clock) core->clock->observe(evidence);
    } catch (...) {
      core->discardQuietly();
      throw;
    }
  });
}

// The generation moves at once; the grant leaves the store in its turn.
QFuture<void> discardGrant(const std::shared_ptr<Core>& core, const std::weak_ptr<OperationQueue>& queue) {
  core->drop();
  return queued(queue, [core] { core->removeCachedGrant(); });
}

// Verifies the fetched envelope, caches it and installs the new clock,
// unless the workspace moved past `expected` meanwhile.
QFuture<void> installGrant(const std::shared_ptr<Core>& core, const std::weak_ptr<OperationQueue>& queue,
                           const QString& envelope, const QString& action, const QString& deviceId,
                           std::int64_t expected, std::optional<AuthorizationClock> clock, std::int64_t serverTime) {
  return queued(queue, [=]() mutable {
    const std::int64_t trustedTime = clock ? serverTime : core->validationTime().latest;
    const VerifiedOfflineGrant grant =
        core->verifier->verify(envelope, action, deviceId, trustedTime, core->shopId, core->uid);
    if (clock && clock->read(core->clocks.monotonicMicros(), core->clocks.wallSeconds()).latest >= grant.exp) {
      refuse("expired");
    }
    core->requireCurrent(expected);
    core->store().update([&](Json& record) {
      core->requireCurrent(expected);
      record[core->cacheKey] = toStd(envelope);
    });
    std::lock_guard lock(core->mutex);
    if (core->closed || core->generation != expected) refuse("authorizationChanged");
    core->clock = std::move(clock);
    core->grantDropped = false;
    ++core->generation;
  });
}

}  // namespace

AuthorizationClocks AuthorizationClocks::system() {
  auto stopwatch = std::make_shared<QElapsedTimer>();
  stopwatch->start();
  return {[] { return QDateTime::currentSecsSinceEpoch(); },
          [stopwatch] { return static_cast<std::int64_t>(stopwatch->nsecsElapsed() / 1000); }};
}

std::shared_ptr<SecureAuthorizedWorkspace> SecureAuthorizedWorkspace::secure(
    const std::map<QString, QByteArray>& pinnedKeys, const OfflineGrantPolicy& policy, const QString& shopId,
    const QString& storageKey, const QString& userId, bool usesAuthenticatedGrantTime, SecureEntry entry,
    AuthorizationClocks clocks) {
  const QPointer<QObject> storeThread = entry.storeThread;
  BlockingSecureEntry blocking =
      blockingSecureEntry(std::move(entry.read), std::move(entry.write), storageKey, storeThread);
  auto store = std::make_shared<OfflineGrantStore>(std::move(blocking.read), std::move(blocking.write));
  auto verifier = std::make_shared<OfflineGrantVerifier>(pinnedKeys, policy, std::move(store));
  return std::make_shared<SecureAuthorizedWorkspace>(std::move(verifier), userId, shopId, usesAuthenticatedGrantTime,
                                                     std::move(clocks), storeThread);
}

SecureAuthorizedWorkspace::SecureAuthorizedWorkspace(std::shared_ptr<OfflineGrantVerifier> verifier,
                                                     const QString& userId, const QString& shopId,
                                                     bool usesAuthenticatedGrantTime, AuthorizationClocks clocks,
                                                     QPointer<QObject> storeThread)
    : core_(std::make_shared<Core>()),
      queue_(std::make_shared<OperationQueue>()),
      storeThread_(std::move(storeThread)) {
  core_->verifier = std::move(verifier);
  core_->uid = userId;
  core_->shopId = shopId;
  core_->hosted = usesAuthenticatedGrantTime;
  core_->clocks = std::move(clocks);
  core_->cacheKey = grantCacheKey(userId, shopId);
}

SecureAuthorizedWorkspace::~SecureAuthorizedWorkspace() {
  if (storeThread_ && storeThread_->thread() == QThread::currentThread()) {
    std::thread([queue = std::move(queue_)]() mutable { queue.reset(); }).detach();
  }
}

const QString& SecureAuthorizedWorkspace::userId() const { return core_->uid; }
const QString& SecureAuthorizedWorkspace::shopId() const { return core_->shopId; }
const OfflineGrantPolicy& SecureAuthorizedWorkspace::policy() const { return core_->verifier->policy(); }

QFuture<CommandAuthorizationPtr> SecureAuthorizedWorkspace::authorize(const QString& commandType,
                                                                      const QString& actorId, const QString& deviceId,
                                                                      const QString& shopId) {
  return queue_->run<CommandAuthorizationPtr>([core = core_, commandType, actorId, deviceId,
                                               shopId]() -> CommandAuthorizationPtr {
    std::int64_t generation = 0;
    {
      std::lock_guard lock(core->mutex);
      if (core->closed || actorId != core->uid || shopId != core->shopId) refuse("bindingMismatch");
      if (core->grantDropped) refuse("onlineEvidenceRequired");
      generation = core->generation;
    }
    std::optional<QString> cached;
    try {
      cached = core->store().update([&](Json& record) { return cachedGrantOf(record, core->cacheKey); });
    } catch (...) {
      // A store that cannot be read is no proof that nothing is cached.
      refuse("verificationUnavailable");
    }
    if (core->currentGeneration() != generation) refuse("authorizationChanged");
    if (!cached) refuse("onlineEvidenceRequired");
    try {
      const TrustedTime at = core->validationTime();
      VerifiedOfflineGrant grant = core->verifier->verify(*cached, commandType, deviceId, at.earliest, shopId, actorId);
      core->requireCurrent(generation);
      if (core->validationTime().latest >= grant.exp) refuse("expired");
      return std::make_shared<GrantAuthorization>(core, generation, std::move(grant), commandType, at.earliest);
    } catch (const OfflineGrantException& refusal) {
      // A grant that merely lacks this action still serves the others.
      if (refusal.code() != QStringLiteral("actionDenied") && core->isCurrent(generation)) core->discardQuietly();
      throw;
    }
  });
}

QFuture<void> SecureAuthorizedWorkspace::discardCachedGrant() { return discardGrant(core_, queue_); }

QFuture<void> SecureAuthorizedWorkspace::close() {
  {
    std::lock_guard lock(core_->mutex);
    core_->closed = true;
    ++core_->generation;
  }
  return discardCachedGrant();
}

TrustedTime SecureAuthorizedWorkspace::validationTime() { return core_->validationTime(); }

QFuture<void> SecureAuthorizedWorkspace::recordOnlineEvidence(const AuthenticatedAuthorizationEvidence& evidence) {
  return recordEvidence(core_, queue_, evidence);
}

QFuture<void> SecureAuthorizedWorkspace::renew(const QString& action, const QString& deviceId,
                                               OfflineGrantSource& source) {
  const std::shared_ptr<Core> core = core_;
  const std::weak_ptr<OperationQueue> queue = queue_;
  OfflineGrantSource* const from = &source;
  QFuture<void> attempt;
  try {
    {
      std::lock_guard lock(core->mutex);
      if (core->closed) refuse("authorizationChanged");
    }
    // Outside hosted production a renewal always starts from no grant; the
    // store catches up before the new grant is stored.
    if (!core->hosted) discardGrant(core, queue);
    const std::int64_t generation = core->currentGeneration();
    attempt = andThen(from->fetch(deviceId, core->shopId), [=](const QString& envelope) -> QFuture<void> {
      core->requireCurrent(generation);
      if (!core->hosted) return installGrant(core, queue, envelope, action, deviceId, generation, std::nullopt, 0);
      const std::int64_t t0 = core->clocks.monotonicMicros();
      return andThen(from->fetchEvidence(deviceId, core->shopId, core->uid),
                     [=](const AuthenticatedAuthorizationEvidence& evidence) {
                       core->requireCurrent(generation);
                       const std::int64_t t1 = core->clocks.monotonicMicros();
                       AuthorizationClock clock(evidence, t0, t1, core->clocks.wallSeconds());
                       // Recording the evidence starts the next generation.
                       return andThen(recordEvidence(core, queue, evidence), [=] {
                         return installGrant(core, queue, envelope, action, deviceId, generation + 1, clock,
                                             evidence.serverTime);
                       });
                     });
    });
  } catch (...) {
    attempt = failedFuture<void>(std::current_exception());
  }
  return afterFailure(attempt, [core, queue](std::exception_ptr failure) {
    if (core->hosted && keepsGrant(failure)) return succeededFuture();
    return discardGrant(core, queue);
  });
}

}  // namespace carvelo
