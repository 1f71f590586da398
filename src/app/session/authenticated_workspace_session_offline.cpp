// Offline access of the signed-in workspace session: the remembered
// workspace opened without the service, and the end of its offline grant.
#include "app/session/authenticated_workspace_session.h"

#include "app/session/release_approvals.h"
#include "core/async/future_coroutine.h"
#include "core/support/errors.h"
#include "data/hosted/business_directory.h"
#include "data/local/sqlite_business_repository.h"

#include <algorithm>
#include <limits>

namespace carvelo {

// ---- Offline access

QFuture<bool> AuthenticatedWorkspaceSession::restoreOffline() {
  // Whatever goes wrong in the steps ends here. A thrown error is traced and becomes false, so the
  // caller gets one answer for "not restored"; a refusal that already returns false leaves no
  // trace.
  std::exception_ptr failure;
  bool restored = false;
  try {
    restored = co_await restoreOfflineSteps();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    traceOutcome(QStringLiteral("offline restoration"), failure);
    co_return false;
  }
  co_return restored;
}

// Refusals return false, while real errors travel up to restoreOffline. The identity generation is
// read once and compared again after the waits, because identityChanged can run while this
// coroutine is suspended and clear the very fields it is filling in.
QFuture<bool> AuthenticatedWorkspaceSession::restoreOfflineSteps() {
  if (!config_.isHostedProduction()) co_return false;
  const std::int64_t identityGeneration = identityGeneration_;

  if (directory_ && selectedShopId_.isEmpty()) {
    const QFuture<std::optional<QString>> asked = directory_->remembered(currentUid());
    const std::optional<QString> remembered = co_await asked;
    if (!remembered) co_return false;
    // A business may have been chosen, or the user may have changed, while the directory was
    // asked. The remembered value must not overwrite that newer state.
    if (!current(identityGeneration) || !selectedShopId_.isEmpty()) co_return false;
    selectedShopId_ = *remembered;
  }
  if (!current(identityGeneration)) co_return false;
  const QSet<StagingSyncCheck> approvals = releaseApprovals();
  for (const ReleaseApproval& approval : kReleaseApprovals) {
    if (!approvals.contains(approval.check)) co_return false;
  }

  const std::optional<QString> user = co_await readRememberedUser_();
  if (!current(identityGeneration) || !user) co_return false;
  const std::optional<QString> uid = currentUid();
  // A signed-in user has to be the remembered one. With nobody signed in, the remembered uid alone
  // decides whose replica is opened.
  if (uid && uid != user) co_return false;
  // A role that may not write offline is never opened offline.
  if (repository_ && !acceptsWrites()) co_return false;

  // Set before the opening, since identityChanged returns early when the uid it sees equals this
  // one. A late report of the same user then does not drop the workspace.
  knownUid_ = user;
  if (!repository_) {
    // action keeps the error of its work in lastError_ instead of throwing it, so the field is
    // emptied first and rethrown below if no repository came of it.
    lastError_ = nullptr;
    const QFuture<void> opened = action([this, user] { return openWorkspace(user); });
    co_await opened;
    if (!repository_ && lastError_) std::rethrow_exception(lastError_);
  }

  const std::optional<QString> deviceId = co_await openReplicaDeviceId();
  const std::shared_ptr<AuthorizedWorkspace> workspace = workspace_;
  if (!current(identityGeneration) || !deviceId || !workspace || !repository_ ||
      repository_->workspace().actorId != *user) {
    co_return false;
  }
  const bool bootstrapped = co_await bootstrapReadyLater();
  if (!bootstrapped) co_return false;
  co_await bindDevice_(*user, *deviceId, HostedDeviceBinding::restore);
  if (!current(identityGeneration)) co_return false;
  // Offline, the grant names the role.
  const CommandAuthorizationPtr permit = co_await scheduleAccessExpiry(workspace, *deviceId);
  // scheduleAccessExpiry hands back a permit even when the workspace was replaced meanwhile, so
  // its role may be used only after this check.
  if (!current(identityGeneration)) co_return false;
  maySaveProfile_ = roleSavesPreferences(permit->grantRole());
  co_await checkOnboarding();
  if (!current(identityGeneration)) co_return false;

  deviceId_ = deviceId;
  offline_ = true;
  setWorkspaceReady(true);
  co_return true;
}

QFuture<CommandAuthorizationPtr> AuthenticatedWorkspaceSession::scheduleAccessExpiry(
    std::shared_ptr<AuthorizedWorkspace> workspace, QString deviceId) {
  if (!workspace) throw StateError(QStringLiteral("Workspace unavailable"));
  const CommandAuthorizationPtr permit = co_await offlinePermit(workspace, deviceId);
  if (workspace != workspace_) co_return permit;
  const TrustedTime now = workspace->validationTime();
  // With an expiry of 10000 and a latest time of 9400, 600 seconds remain and the timer gets
  // 600000 ms. An expiry already past gives 0, and the timer fires as soon as the event loop runs.
  const std::int64_t remainingSeconds = std::max<std::int64_t>(0, permit->grantExpiry() - now.latest);
  // A lease is at most a day, far below what a timer holds.
  const std::int64_t remainingMs = std::min<std::int64_t>(remainingSeconds * 1000, std::numeric_limits<int>::max());
  cancelAccessExpiry();
  accessExpiryTimer_ = new QTimer(this);
  accessExpiryTimer_->setSingleShot(true);
  // A coarse timer may fire minutes away from an hours-long expiry.
  accessExpiryTimer_->setTimerType(Qt::PreciseTimer);
  // The timer must not keep a dropped workspace alive. If the workspace is gone or replaced when
  // the timer fires, the handler leaves the session as it is.
  const std::weak_ptr<AuthorizedWorkspace> armedFor = workspace;
  connect(accessExpiryTimer_, &QTimer::timeout, this, [this, armedFor] {
    const std::shared_ptr<AuthorizedWorkspace> armed = armedFor.lock();
    if (!armed || armed != workspace_) return;
    setWorkspaceReady(false);
    access_ = CustomerAccess::unavailable;
    notify();
  });
  accessExpiryTimer_->start(static_cast<int>(remainingMs));
  co_return permit;
}

void AuthenticatedWorkspaceSession::cancelAccessExpiry() {
  if (!accessExpiryTimer_) return;
  accessExpiryTimer_->stop();
  // Deferred deletion stays valid even if the cancel comes while the timer is still delivering its
  // timeout. The null pointer makes a second cancel a no-op.
  accessExpiryTimer_->deleteLater();
  accessExpiryTimer_ = nullptr;
}

}  // namespace carvelo
