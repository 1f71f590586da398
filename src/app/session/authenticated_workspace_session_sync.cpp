// The actions and sync cycles of the signed-in workspace session, with the
// foreground and the hosted-sync consent they depend on.
#include "app/session/authenticated_workspace_session.h"

#include "core/async/future_coroutine.h"
#include "core/async/futures.h"
#include "data/auth/auth_failure.h"
#include "data/hosted/hosted_sync_consent_store.h"
#include "data/local/sqlite_business_repository.h"
#include "data/outbox_summary.h"
#include "data/sync/controlled_staging_gate.h"
#include "data/sync/production_sync_runtime.h"

#include <QPromise>

namespace carvelo {

// ---- Actions

QFuture<void> AuthenticatedWorkspaceSession::action(std::function<QFuture<void>()> run) {
  // Only one action runs at a time. A call made meanwhile is dropped, not queued, and ends without
  // an error. A caller whose work must happen has to wait for actionCompletion_ first, as
  // syncAfterWrite does.
  if (actionRunning_) co_return;
  actionRunning_ = true;
  // This promise only marks the end of the action. It finishes normally even when the work failed,
  // because the error goes to lastError_.
  auto done = std::make_shared<QPromise<void>>();
  done->start();
  actionCompletion_ = done->future();
  notify();
  // In the background the work is skipped, but the completion is still finished below, so nobody
  // waits for it in vain.
  if (foreground_) {
    try {
      const QFuture<void> running = startedOrFailed(run);
      co_await running;
    } catch (...) {
      lastError_ = std::current_exception();
    }
  }
  // Lowered before the promise finishes, so that a waiter resumed by it does not find the action
  // still marked as running.
  actionRunning_ = false;
  done->finish();
  actionCompletion_.reset();
  notify();
}

QFuture<void> AuthenticatedWorkspaceSession::syncNow() {
  if (!runtime_) return succeededFuture();
  return action([this] { return cycle(false); });
}

QFuture<void> AuthenticatedWorkspaceSession::cycle(bool afterNow) {
  // The local pointer keeps the runtime alive through the wait, even if identityChanged takes
  // runtime_ away.
  const std::shared_ptr<ProductionSyncRuntime> runtime = runtime_;
  if (!runtime) co_return;
  const std::int64_t identityGeneration = identityGeneration_;
  // Named, not a conditional temporary: some compilers destroy a temporary
  // awaited inside ?: twice.
  QFuture<SyncCycleResult> running;
  if (afterNow) {
    running = runtime->runCycleAfterNow();
  } else {
    running = runtime->runOnce();
  }
  const SyncCycleResult result = co_await running;
  // A cycle that moved nothing leaves the revision alone. With 2 pushed and 0 pulled it rises by
  // one, and the onboarding check is skipped because nothing came in.
  if (current(identityGeneration) && (result.pushed > 0 || result.pulled > 0)) {
    ++ledgerRevision_;
    // The profile another device saved for the shop may just have come in.
    if (result.pulled > 0 && needsBusinessProfile()) co_await checkOnboarding();
    notify();
  }
}

QFuture<void> AuthenticatedWorkspaceSession::syncAfterWrite(std::int64_t identityGeneration,
                                                            std::shared_ptr<AuthorizedWorkspace> workspace) {
  // The write committed before this call: only a cycle that starts from now
  // on carries it.
  const std::int64_t ticket = ++writeTickets_;
  for (;;) {
    if (offline_ || !runtime_ || !current(identityGeneration) || !workspace || workspace != workspace_) co_return;
    if (triggeredCycle_ && triggeredCycle_->covers >= ticket && !triggeredCycle_->done.isFinished()) {
      const QFuture<void> joined = triggeredCycle_->done;
      co_await joined;
      co_return;
    }
    if (!actionRunning_ || !actionCompletion_) break;
    const QFuture<void> running = *actionCompletion_;
    co_await running;
  }
  // Every ticket handed out so far belongs to a committed write, so the new cycle covers all of
  // them and not just this caller's.
  const std::int64_t covers = writeTickets_;
  const QFuture<void> done = action([this] { return cycle(true); });
  triggeredCycle_ = TriggeredCycle{covers, done};
  co_await done;
}

QFuture<void> AuthenticatedWorkspaceSession::inspectGates() {
  return action([this] { return inspection(); });
}

QFuture<void> AuthenticatedWorkspaceSession::inspection() {
  const std::int64_t identityGeneration = identityGeneration_;
  const std::int64_t foregroundGeneration = foregroundGeneration_;
  StagingInspection found;
  if (const std::shared_ptr<const ControlledStagingGate> gate = gate_) {
    found = co_await gate->inspect();
  } else {
    // Without a gate the checks are recorded as false, so pendingDeploymentApprovals treats them
    // as failed and not as uninspected.
    for (StagingSyncCheck check : kStagingSyncChecks) found[check] = false;
  }
  // A result from before a move to the background is dropped, even if the session is in front
  // again by now.
  if (current(identityGeneration) && foregroundGeneration == foregroundGeneration_) gateInspection_ = found;
}

// ---- Foreground

void AuthenticatedWorkspaceSession::setForeground(bool value) {
  // Only the step from front to back raises the number, so repeated calls with false count once.
  // Work that noted the old number can tell that the session was away, even after it has returned.
  if (foreground_ && !value) ++foregroundGeneration_;
  foreground_ = value;
  publishWriteState();
  if (!value) {
    const bool hosted = config_.isHostedProduction();
    // Hosted production keeps the consent while in the background; otherwise it has to be given
    // again.
    if (!hosted) consentGiven_ = false;
    gateInspection_.clear();
    if (runtime_) runtime_->stop();
    if (!hosted && workspace_) {
      whenFinishedOn(this, startedOrFailed([workspace = workspace_] { return workspace->discardCachedGrant(); }),
                     [this](QFuture<void> discarded) {
                       try {
                         // The future has already finished, so this does not block. It is called
                         // because it rethrows a stored exception.
                         discarded.waitForFinished();
                       } catch (...) {
                         notify();
                       }
                     });
    }
  }
  notify();
}

// ---- Consent

QFuture<void> AuthenticatedWorkspaceSession::setConsent(bool allow) {
  if (!consentStore_) {
    // Without a store the consent is held in memory only.
    consentGiven_ = allow;
    notify();
    co_return;
  }
  const std::optional<QString> uid = currentUid();
  if (!uid || !deviceId_ || !foreground_) throw AuthException(AuthFailure::secureStorage);
  const QString deviceId = *deviceId_;
  const std::int64_t identityGeneration = identityGeneration_;
  // This number makes the call the latest one. If allow is set to true and then quickly to false,
  // the first call finds a newer number after its write and leaves consentGiven_ alone.
  // identityChanged raises the number too.
  const std::int64_t consentGeneration = ++consentGeneration_;
  // Consent is off while it is being written, so a failed save leaves it off.
  consentGiven_ = false;
  notify();
  co_await writeConsent(*uid, deviceId, allow);
  if (identityGeneration == identityGeneration_ && consentGeneration == consentGeneration_) {
    consentGiven_ = allow;
    notify();
  }
}

QFuture<void> AuthenticatedWorkspaceSession::writeConsent(const QString& uid, const QString& deviceId, bool allow) {
  const std::shared_ptr<HostedSyncConsentStore> store = consentStore_;
  // The call takes the end of the chain and puts its own future there before its first wait. Saves
  // therefore follow the order of the calls: a second one waits for the first.
  const QFuture<void> previous = consentWrites_;
  auto written = std::make_shared<QPromise<void>>();
  written->start();
  // The chain goes on after a failed write: it only orders the writes.
  consentWrites_ = written->future();
  // Reference parameters stay references inside a coroutine, and the caller's strings may be gone
  // after the first wait, so copies are made before it.
  const QString user = uid;
  const QString device = deviceId;
  try {
    co_await previous;
  } catch (...) {
  }
  std::exception_ptr failure;
  try {
    if (!store) throw AuthException(AuthFailure::secureStorage);
    const QFuture<void> saved = store->save(user, device, allow);
    co_await saved;
  } catch (...) {
    failure = std::current_exception();
  }
  // Finished without the error in both cases, so the next write can go on. The failure reaches
  // only the caller of this write.
  written->finish();
  if (failure) std::rethrow_exception(failure);
}

QFuture<std::int64_t> AuthenticatedWorkspaceSession::sendWaitingOperations() {
  // Held locally so that both counts come from the same repository, even if the identity changes
  // in between.
  const std::shared_ptr<SqliteBusinessRepository> repository = repository_;
  if (!repository) co_return 0;
  const OutboxSummary before = co_await repository->syncSummary();
  if (waitingOperations(before) == 0) co_return 0;
  // As a write's trigger: a cycle that starts now carries every operation
  // journalled so far. Offline, in the background or without a runtime
  // none starts, and a failed one is kept as the last error.
  const QFuture<void> sent = syncAfterWrite(identityGeneration_, workspace_);
  co_await sent;
  const OutboxSummary after = co_await repository->syncSummary();
  // The result is what still waits: 3 operations before and 1 after give 1. When no cycle could
  // start, the waiting operations are simply counted again.
  co_return waitingOperations(after);
}

}  // namespace carvelo
