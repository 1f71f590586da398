// Identity changes, clean-up and sign-out of the signed-in workspace session.
#include "app/session/authenticated_workspace_session.h"

#include "core/async/future_coroutine.h"
#include "core/async/futures.h"
#include "data/auth/auth_failure.h"
#include "data/hosted/business_directory.h"
#include "data/hosted/firebase_session_controller.h"
#include "data/sync/background_sync_bridges.h"
#include "data/sync/production_sync_runtime.h"
#include "data/sync/replica_connection.h"

#include <utility>

namespace carvelo {

// ---- Identity changes, clean-up and sign-out

void AuthenticatedWorkspaceSession::identityChanged() {
  // On a real change the session lets go of the old user's workspace, repository, runtime and
  // database before this method returns. The slow part, stopping and closing them, goes on in
  // cleanUp.
  const std::optional<QString> uid = currentUid();
  if (!uid && restoring_ && config_.isHostedProduction()) {
    const std::optional<AuthException> recorded = controller_->lastError();
    // A restore that cannot reach the service keeps the open workspace.
    if (!recorded || temporarilyUnavailable(std::make_exception_ptr(*recorded))) return;
  }
  if (uid == knownUid_) return;

  knownUid_ = uid;
  // Coroutines that noted the old number see the difference at their next check and stop before
  // they write into the new user's session.
  ++identityGeneration_;
  // When the user is simply gone the choice stays for now; signOut clears it once the controller
  // has no identity left.
  if (directory_ && uid) {
    selectedShopId_.clear();
    businesses_.clear();
  }
  const std::shared_ptr<AuthorizedWorkspace> dropped = std::exchange(workspace_, nullptr);
  repository_.reset();
  cancelAccessExpiry();
  workspaceReady_ = false;
  offline_ = false;
  consentGiven_ = false;
  deviceId_.reset();
  ++consentGeneration_;
  gateInspection_.clear();
  if (!uid) access_ = CustomerAccess::login;
  publishWriteState();

  // A workspace stays in this list until its close succeeds, so a failed close is tried again by
  // the next revokePending.
  if (dropped && !pendingRevocations_.contains(dropped)) pendingRevocations_.append(dropped);
  const QFuture<void> revocation = revokePending();

  std::shared_ptr<ProductionSyncRuntime> runtime = std::exchange(runtime_, nullptr);
  std::shared_ptr<ReplicaConnection> database = std::exchange(database_, nullptr);
  gate_.reset();
  replay_.reset();
  // A running action may still be using the runtime and the database. Its future is taken along so
  // that cleanUp can wait for it before letting them go.
  const std::optional<QFuture<void>> runningAction = actionCompletion_;
  const QFuture<void> previous = pendingCleanup_;
  // Each clean-up waits for the one before it. After two quick changes, waiting for the latest
  // future therefore covers both.
  pendingCleanup_ = cleanUp(previous, revocation, std::move(runtime), std::move(database), runningAction);
  notify();
}

// The parameters are taken by value because they must live on in the coroutine after
// identityChanged has returned.
QFuture<void> AuthenticatedWorkspaceSession::cleanUp(QFuture<void> previous, QFuture<void> revocation,
                                                     std::shared_ptr<ProductionSyncRuntime> runtime,
                                                     std::shared_ptr<ReplicaConnection> database,
                                                     std::optional<QFuture<void>> runningAction) {
  const QFuture<void> cancelled = startedOrFailed([] { return AndroidSyncScheduler::cancelPersistedBackground(); });
  bool failed = false;
  const QList<QFuture<void>> waited = {previous, cancelled, revocation};
  // A failed step does not end the loop: the remaining steps are still waited for, and one failure
  // is enough to set the flag.
  for (const QFuture<void>& step : waited) {
    try {
      co_await step;
    } catch (...) {
      failed = true;
    }
  }
  // Errors from stopping the runtime or from the running action are not counted. cleanupFailed_,
  // which blocks openWorkspace, reflects only the three steps above.
  if (runtime) {
    try {
      co_await runtime->stop();
    } catch (...) {
    }
  }
  if (runningAction) {
    try {
      const QFuture<void> running = *runningAction;
      co_await running;
    } catch (...) {
    }
  }
  // Released only once the runtime has been stopped and the action has ended, and before this
  // future finishes and lets a waiting openWorkspace continue.
  runtime.reset();
  database.reset();
  cleanupFailed_ = failed;
  notify();
}

QFuture<void> AuthenticatedWorkspaceSession::revokePending() {
  // A copy, because identityChanged can add to the list and the loop below removes from it. All
  // closes are started before the first is awaited, so a slow one does not delay the start of the
  // others.
  const QList<std::shared_ptr<AuthorizedWorkspace>> pending = pendingRevocations_;
  QList<QFuture<void>> closing;
  closing.reserve(pending.size());
  for (const std::shared_ptr<AuthorizedWorkspace>& workspace : pending) {
    closing.append(startedOrFailed([workspace] { return workspace->close(); }));
  }
  std::exception_ptr failure;
  for (qsizetype i = 0; i < pending.size(); ++i) {
    try {
      co_await closing.at(i);
      // If the first of two closes fails and the second succeeds, the second leaves the list, the
      // first stays for another try, and its error is rethrown at the end.
      pendingRevocations_.removeAll(pending.at(i));
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

QFuture<void> AuthenticatedWorkspaceSession::signOut() {
  // If this stayed set, identityChanged could take the missing user for an unreachable service and
  // keep the workspace open.
  restoring_ = false;
  // Read before the steps start, since signing out can empty the current uid and identityChanged
  // resets deviceId_. With no current user, knownUid_ takes its place.
  const std::optional<QString> uid = currentUid() ? currentUid() : knownUid_;
  const std::optional<QString> deviceId = deviceId_;

  QList<QFuture<void>> steps;
  if (consentStore_ && uid && deviceId) steps.append(writeConsent(*uid, *deviceId, false));
  steps.append(startedOrFailed([this] { return controller_->signOut(); }));
  steps.append(startedOrFailed([this] { return writeRememberedUser_(std::nullopt); }));
  if (directory_) steps.append(startedOrFailed([this] { return directory_->forget(); }));
  std::exception_ptr signOutFailure;
  for (const QFuture<void>& step : steps) {
    try {
      co_await step;
    } catch (...) {
      if (!signOutFailure) signOutFailure = std::current_exception();
    }
  }

  // Read only now, because the sign-out above may have triggered identityChanged, which puts a new
  // clean-up here.
  const QFuture<void> cleanup = pendingCleanup_;
  try {
    co_await cleanup;
  } catch (...) {
  }
  if (directory_ && !controller_->identity()) {
    selectedShopId_.clear();
    businesses_.clear();
  }

  const QFuture<void> cancelled = startedOrFailed([] { return AndroidSyncScheduler::cancelPersistedBackground(); });
  // Tries again the workspaces whose close failed during the clean-up. This outcome, not the
  // earlier one, decides cleanupFailed_, so a repeated sign-out can lift the block on
  // openWorkspace.
  const QFuture<void> revoked = revokePending();
  std::exception_ptr cleanupFailure;
  const QList<QFuture<void>> waited = {cancelled, revoked};
  for (const QFuture<void>& step : waited) {
    try {
      co_await step;
    } catch (...) {
      if (!cleanupFailure) cleanupFailure = std::current_exception();
    }
  }
  // A clean-up error takes precedence over a sign-out error and leaves access_ unchanged. The
  // sign-out error is thrown only after the clean-up has succeeded.
  if (cleanupFailure) {
    cleanupFailed_ = true;
    notify();
    std::rethrow_exception(cleanupFailure);
  }
  cleanupFailed_ = false;
  access_ = CustomerAccess::login;
  needsBusinessProfile_ = false;
  notify();
  if (signOutFailure) std::rethrow_exception(signOutFailure);
}

QFuture<void> AuthenticatedWorkspaceSession::sendPasswordReset(const QString& email) {
  return controller_->sendPasswordReset(email);
}

}  // namespace carvelo
