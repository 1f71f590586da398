/*
 * Feeds the grant store's steps through one operation queue and joins them to the asynchronous
 * fetches of a renewal. The shared AuthorizationState carries a generation number: a renewal notes
 * it at the start and checks it after each fetch, so a result that a discard has overtaken is not
 * installed. Renewal continuations hold the state strongly but the queue weakly, so a slow fetch
 * does not keep a destroyed workspace's queue running. A failed renewal passes through one
 * recovery step that decides whether the grant stays.
 */
#include "data/hosted/secure_authorized_workspace.h"

#include "core/async/futures.h"
#include "data/auth/offline_grant_exception.h"
#include "data/hosted/auth_failure.h"
#include "data/hosted/authorization_clock.h"
#include "data/hosted/blocking_secure_entry.h"
#include "data/hosted/http_client.h"
#include "data/hosted/sync_http_exception.h"
#include "data/operation_queue.h"

#include <QThread>

#include <optional>
#include <thread>

namespace carvelo {

namespace {

// Runs `step` after every earlier grant-store step; a workspace already
// gone has nothing left to change.
QFuture<void> queued(const std::weak_ptr<OperationQueue>& queue, std::function<void()> step) {
  // Locking holds the queue just for this call. When it is gone the step is not run, and the
  // caller gets a failed future instead of one that never finishes.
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
  // Shared because QPromise can only be moved, while both continuations below need it.
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  QFuture<void> result = promise->future();
  whenFinished(std::move(future), [promise, recover = std::move(recover)](QFuture<void> finished) {
    try {
      // The future has already finished, so this does not block; it is called to rethrow a stored
      // exception.
      finished.waitForFinished();
    } catch (...) {
      const std::exception_ptr failure = std::current_exception();
      QFuture<void> recovered;
      try {
        recovered = recover(failure);
      } catch (...) {
        // A recovery that throws before returning a future is treated as finished, so the original
        // failure still gets through.
        recovered = succeededFuture();
      }
      // The outcome of the recovery is not looked at. The failure is published only once the
      // recovery ends, so a caller that sees it knows the discard is no longer under way.
      whenFinished(recovered, [promise, failure](QFuture<void>) {
        promise->setException(failure);
        promise->finish();
      });
      // Returning here keeps the finish below from completing the promise while the recovery still
      // runs.
      return;
    }
    promise->finish();
  });
  return result;
}

// The failures after which hosted production keeps working offline on the
// grant it has: the service or the network out of reach for a while.
bool keepsGrant(const std::exception_ptr& failure) {
  // An exception_ptr cannot be inspected directly, so it is rethrown and sorted by the type that
  // catches it.
  try {
    std::rethrow_exception(failure);
  } catch (const HttpFailure& transport) {
    // A body that is too large means the service did answer, so it does not count as an outage.
    return transport.kind() != HttpFailureKind::bodyTooLarge;
  } catch (const SyncHttpException& refusal) {
    // For example, 503 keeps the grant, while 403 is a decision by the service and loses it.
    return refusal.status() >= 500;
  } catch (const AuthException& identity) {
    // A token that could not be refreshed offline says nothing about the membership.
    return identity.failure() == AuthFailure::network || identity.failure() == AuthFailure::unavailable;
  } catch (...) {
    return false;
  }
}

// Answers whether recording moved the generation.
QFuture<bool> recordEvidence(const std::shared_ptr<AuthorizationState>& state,
                             const std::weak_ptr<OperationQueue>& queue,
                             const AuthenticatedAuthorizationEvidence& evidence) {
  // The flag carries the step's answer out of the queue, which passes on no value. It is read only
  // after the step has finished.
  auto moved = std::make_shared<bool>(false);
  return andThen(queued(queue, [state, evidence, moved] { *moved = state->recordEvidence(evidence); }),
                 [moved] { return *moved; });
}

// The generation moves at once; the grant leaves the store in its turn.
QFuture<void> discardGrant(const std::shared_ptr<AuthorizationState>& state,
                           const std::weak_ptr<OperationQueue>& queue) {
  // Dropping does not wait for the queue, so a long step cannot delay it. An install queued
  // earlier runs before the removal, so its stored grant does not outlast the discard.
  state->drop();
  return queued(queue, [state] { state->removeCachedGrant(); });
}

// Verifies the fetched envelope, caches it and installs the new clock,
// unless the workspace moved past `expected` meanwhile.
QFuture<void> installGrant(const std::shared_ptr<AuthorizationState>& state, const std::weak_ptr<OperationQueue>& queue,
                           const QString& envelope, const QString& action, const QString& deviceId,
                           std::int64_t expected, std::optional<AuthorizationClock> clock, std::int64_t serverTime) {
  // Everything is captured by copy because the step may run after this call has returned;
  // `mutable` lets the clock's copy be moved out.
  return queued(queue, [=]() mutable {
    state->installGrant(envelope, action, deviceId, expected, std::move(clock), serverTime);
  });
}

}  // namespace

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
    : state_(std::make_shared<AuthorizationState>(std::move(verifier), userId, shopId, usesAuthenticatedGrantTime,
                                                  std::move(clocks))),
      queue_(std::make_shared<OperationQueue>()),
      storeThread_(std::move(storeThread)) {}

SecureAuthorizedWorkspace::~SecureAuthorizedWorkspace() {
  // On the store's thread, waiting here would deadlock: a queued step may need this very thread to
  // complete. The queue is moved to a detached thread whose reset does the waiting, which leaves
  // the member empty for its own destruction. If the store's object is gone or was never given,
  // the wait happens here.
  if (storeThread_ && storeThread_->thread() == QThread::currentThread()) {
    std::thread([queue = std::move(queue_)]() mutable { queue.reset(); }).detach();
  }
}

const QString& SecureAuthorizedWorkspace::userId() const { return state_->userId(); }
const QString& SecureAuthorizedWorkspace::shopId() const { return state_->shopId(); }
const OfflineGrantPolicy& SecureAuthorizedWorkspace::policy() const { return state_->policy(); }

QFuture<CommandAuthorizationPtr> SecureAuthorizedWorkspace::authorize(const QString& commandType,
                                                                      const QString& actorId, const QString& deviceId,
                                                                      const QString& shopId) {
  // The step holds the state and not `this`. It shares the queue with installs and removals, so it
  // sees the effect of those requested before it.
  return queue_->run<CommandAuthorizationPtr>([state = state_, commandType, actorId, deviceId, shopId] {
    return state->authorize(commandType, actorId, deviceId, shopId);
  });
}

QFuture<void> SecureAuthorizedWorkspace::discardCachedGrant() { return discardGrant(state_, queue_); }

QFuture<void> SecureAuthorizedWorkspace::close() {
  // Closing comes first, so a renewal started from now on is refused while the removal is still
  // queued.
  state_->close();
  return discardCachedGrant();
}

TrustedTime SecureAuthorizedWorkspace::validationTime() { return state_->validationTime(); }

QFuture<void> SecureAuthorizedWorkspace::recordOnlineEvidence(const AuthenticatedAuthorizationEvidence& evidence) {
  return andThen(recordEvidence(state_, queue_, evidence), [](bool) {});
}

QFuture<void> SecureAuthorizedWorkspace::renew(const QString& action, const QString& deviceId,
                                               OfflineGrantSource& source) {
  // Local copies let the continuations below capture no `this`, so the workspace may be destroyed
  // during a fetch.
  const std::shared_ptr<AuthorizationState> state = state_;
  const std::weak_ptr<OperationQueue> queue = queue_;
  // Capturing the reference with [=] would copy the source object itself; a pointer is copied
  // instead.
  OfflineGrantSource* const from = &source;
  const bool hosted = state->usesAuthenticatedGrantTime();
  QFuture<void> attempt;
  try {
    if (state->isClosed()) throw OfflineGrantException(QStringLiteral("authorizationChanged"));
    // Outside hosted production a renewal always starts from no grant; the
    // store catches up before the new grant is stored.
    if (!hosted) discardGrant(state, queue);
    // Read after the discard above, which moves the generation. A number taken earlier would make
    // this renewal look overtaken by its own discard.
    const std::int64_t generation = state->currentGeneration();
    attempt = andThen(from->fetch(deviceId, state->shopId()), [=](const QString& envelope) -> QFuture<void> {
      state->requireCurrent(generation);
      if (!hosted) return installGrant(state, queue, envelope, action, deviceId, generation, std::nullopt, 0);
      // The two readings enclose the evidence request: with t0 = 1,000,000 and t1 = 1,300,000, the
      // service answered somewhere within those 300 ms. Monotonic time keeps a change of the wall
      // clock from distorting that span.
      const std::int64_t t0 = state->clocks().monotonicMicros();
      return andThen(from->fetchEvidence(deviceId, state->shopId(), state->userId()),
                     [=](const AuthenticatedAuthorizationEvidence& evidence) {
                       // Checked again because the workspace may have been discarded or closed
                       // during the second fetch.
                       state->requireCurrent(generation);
                       const std::int64_t t1 = state->clocks().monotonicMicros();
                       AuthorizationClock clock(evidence, t0, t1, state->clocks().wallSeconds());
                       return andThen(recordEvidence(state, queue, evidence), [=](bool moved) {
                         // Recording the evidence may itself move the generation, and that move
                         // must not count as being overtaken. Starting from 7, a recording that
                         // moved it makes 8 the expected number, and one that did not leaves 7.
                         return installGrant(state, queue, envelope, action, deviceId, generation + (moved ? 1 : 0),
                                             clock, evidence.serverTime);
                       });
                     });
    });
  } catch (...) {
    // Covers a closed workspace and a source that throws before returning a future, so both take
    // the same recovery path as a failed fetch.
    attempt = failedFuture<void>(std::current_exception());
  }
  return afterFailure(attempt, [state, queue, hosted](std::exception_ptr failure) {
    if (hosted && keepsGrant(failure)) return succeededFuture();
    return discardGrant(state, queue);
  });
}

}  // namespace carvelo
