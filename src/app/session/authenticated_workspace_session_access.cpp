// The online access flow of the signed-in workspace session: sign-in or
// restore, the business, the workspace, enrolment and the first bootstrap,
// and how a failure of any step ends.
#include "app/session/authenticated_workspace_session.h"

#include "app/session/release_approvals.h"
#include "core/async/future_coroutine.h"
#include "core/async/futures.h"
#include "core/support/errors.h"
#include "data/auth/auth_failure.h"
#include "data/auth/offline_grant_exception.h"
#include "data/hosted/firebase_session_controller.h"
#include "data/hosted/http_client.h"
#include "data/hosted/sync_http_exception.h"
#include "data/sync/background_sync_bridges.h"

#include <QPromise>
#include <QStringList>

#include <functional>
#include <utility>

namespace carvelo {

namespace {

// Upper bound on the pages one access flow pulls in runBootstrapPages. A replica that is still
// filling after page 100 does not keep the flow open: the flow ends, bootstrapCapped_ is set, and
// connectCustomer starts another run, which passes through identity, workspace and enrolment again
// before it pulls more.
constexpr int kBootstrapPagesPerFlow = 100;

// There is no default case, so a compiler that warns about unhandled enumerators can point at a
// check added later. At run time a value without a case gives an empty string, which would show up
// as a blank entry in the pending trace.
QString checkName(StagingSyncCheck check) {
  switch (check) {
    case StagingSyncCheck::freshIdentity:
      return QStringLiteral("freshIdentity");
    case StagingSyncCheck::activeMembership:
      return QStringLiteral("activeMembership");
    case StagingSyncCheck::registeredDevice:
      return QStringLiteral("registeredDevice");
    case StagingSyncCheck::currentAuthorizationEvidence:
      return QStringLiteral("currentAuthorizationEvidence");
    case StagingSyncCheck::serverLedgerV2Capability:
      return QStringLiteral("serverLedgerV2Capability");
    case StagingSyncCheck::ledgerParityApproved:
      return QStringLiteral("ledgerParityApproved");
    case StagingSyncCheck::correctionPolicyApproved:
      return QStringLiteral("correctionPolicyApproved");
    case StagingSyncCheck::stockAuthorityPolicyApproved:
      return QStringLiteral("stockAuthorityPolicyApproved");
    case StagingSyncCheck::noLegacyWorkspace:
      return QStringLiteral("noLegacyWorkspace");
    case StagingSyncCheck::bootstrapReady:
      return QStringLiteral("bootstrapReady");
    case StagingSyncCheck::explicitOperatorConsent:
      return QStringLiteral("explicitOperatorConsent");
    case StagingSyncCheck::trustedStagingEndpoint:
      return QStringLiteral("trustedStagingEndpoint");
  }
  return {};
}

// An exception_ptr cannot be inspected directly, so the failure is rethrown and sorted by type.
// Null gives false, as does any exception other than SyncHttpException, so lastError_ can be
// passed without a test first.
bool refusedWithStatus(const std::exception_ptr& failure, int status) {
  if (!failure) return false;
  try {
    std::rethrow_exception(failure);
  } catch (const SyncHttpException& refusal) {
    return refusal.status() == status;
  } catch (...) {
    return false;
  }
}

}  // namespace

// One run of the online access flow.
struct AuthenticatedWorkspaceSession::AccessFlow {
  // The password is moved out of these options before sign-in. The email stays, because a later
  // failure uses it to tell an explicit sign-in, which gets no offline fallback, from a restored
  // session.
  ConnectOptions options;
  // Value at the start of the run. Outside hosted production a different value later stops the
  // flow, even if the app is in the foreground again.
  std::int64_t foregroundGeneration = 0;
  // Captured once an identity is present.
  std::optional<std::int64_t> identityGeneration;
  // Empty until sign-in or restore has produced a user. accessFailed skips its user comparison
  // while it is empty.
  std::optional<QString> uid;
};

// ---- Failures

bool AuthenticatedWorkspaceSession::temporarilyUnavailable(const std::exception_ptr& failure) {
  // The answer decides whether offline work may stand in for the service, so a missing failure
  // counts as no outage.
  if (!failure) return false;
  try {
    std::rethrow_exception(failure);
  } catch (const HttpFailure&) {
    return true;
  } catch (const SyncHttpException& refusal) {
    // A 503 is an outage and allows the offline fallback. A 403 or 409 is the service's own answer
    // and must end in a state that shows it.
    return refusal.status() >= 500;
  } catch (const AuthException& error) {
    return error.failure() == AuthFailure::network || error.failure() == AuthFailure::unavailable;
  } catch (...) {
    return false;
  }
}

// The failure must not be null, since rethrowing a null exception_ptr is undefined behaviour; both
// callers test it first. The order of the tests matters inside the SyncHttpException branch, where
// a special case precedes the general one.
CustomerAccess AuthenticatedWorkspaceSession::classifyAccessFailure(const std::exception_ptr& failure) const {
  try {
    std::rethrow_exception(failure);
  } catch (const OfflineGrantException& denial) {
    // Both codes concern the device clock, so the user is pointed at the time setting. Any other
    // grant denial ends as an unavailable workspace.
    if (denial.code() == QLatin1String("futureIssued") || denial.code() == QLatin1String("clockRollback")) {
      return CustomerAccess::deviceTimeInvalid;
    }
    return CustomerAccess::workspaceUnavailable;
  } catch (const SyncHttpException& refusal) {
    if (refusal.status() == 428) return CustomerAccess::waitingForApproval;
    // Has to come before the general 403 test below. A 403 with this code gives
    // businessPendingApproval, a 403 with another code gives denied, as does a 409, and a 500
    // falls through to unavailable.
    if (refusal.status() == 403 && refusal.code() == QStringLiteral("businessApprovalRequired")) {
      return CustomerAccess::businessPendingApproval;
    }
    if (refusal.status() == 403 || refusal.status() == 409) return CustomerAccess::denied;
    return CustomerAccess::unavailable;
  } catch (const HttpFailure&) {
    return CustomerAccess::unavailable;
  } catch (const AuthException& error) {
    switch (error.failure()) {
      case AuthFailure::invalidCredentials:
      case AuthFailure::accountNotFound:
        return CustomerAccess::login;
      case AuthFailure::network:
        return CustomerAccess::internetUnavailable;
      case AuthFailure::secureStorage:
        return CustomerAccess::workspaceUnavailable;
      case AuthFailure::sessionExpired:
      case AuthFailure::signedOut:
        return CustomerAccess::signInExpired;
      default:
        return CustomerAccess::authenticationUnavailable;
    }
  } catch (...) {
    return CustomerAccess::workspaceUnavailable;
  }
}

// ---- The online access flow

QFuture<void> AuthenticatedWorkspaceSession::connectCustomer(ConnectOptions options) {
  // Only one flow runs at a time. A second call returns a finished future at once and does not
  // wait for the running flow; a caller that needs its end awaits connecting_, as
  // resumeCustomerAccess does.
  if (connecting_ || !foreground_) co_return;
  auto done = std::make_shared<QPromise<void>>();
  done->start();
  // Set before the first wait, so that a call arriving while the flow is suspended sees it and
  // turns back.
  connecting_ = done->future();
  bootstrapCapped_ = false;
  try {
    co_await runAccessFlow(std::move(options));
  } catch (...) {
    // Every failure of a flow already ended in an access state.
  }
  // Cleared before the promise finishes, so that whoever wakes on the future finds no flow running
  // and can start its own.
  connecting_.reset();
  done->finish();
  notify();
  // A new replica still filling at the page cap goes on at once, as "Try
  // again" would, instead of waiting for the user to press it.
  if (std::exchange(bootstrapCapped_, false) && foreground_ && !workspaceReady_) connectCustomer();
}

// Prepares the visible state, runs accessSteps and hands a thrown failure to accessFailed. Steps
// that end early with co_return have already left the state they want, so they need no handling
// afterwards.
QFuture<void> AuthenticatedWorkspaceSession::runAccessFlow(ConnectOptions options) {
  auto flow = std::make_shared<AccessFlow>();
  flow->options = std::move(options);
  flow->foregroundGeneration = foregroundGeneration_;
  // A refresh keeps a ready workspace usable while it is checked. Other hosted runs start from not
  // ready and have to earn it again.
  if (config_.isHostedProduction() && !flow->options.refreshing) setWorkspaceReady(false);
  // An approval check or a refresh leaves the current state in place while it runs.
  if (!flow->options.checkingApproval && !flow->options.refreshing) access_ = CustomerAccess::checking;
  notify();

  // The language forbids co_await inside a catch handler, so the failure is carried out of it and
  // awaited on afterwards.
  std::exception_ptr failure;
  try {
    co_await accessSteps(flow);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) co_await accessFailed(flow, failure);
  // A run that checks for approval did not reset the state at its start. Once the workspace is
  // ready, this replaces the old waiting state.
  if (flow->options.checkingApproval && workspaceReady_) access_ = CustomerAccess::checking;
}

// The session can change during a wait: another user, another generation, or the app hidden. The
// guards are therefore repeated between steps. A co_return abandons the run quietly, while a throw
// goes through accessFailed and is turned into a state there.
QFuture<void> AuthenticatedWorkspaceSession::accessSteps(std::shared_ptr<AccessFlow> flow) {
  const bool hosted = config_.isHostedProduction();
  const std::int64_t foregroundGeneration = flow->foregroundGeneration;
  // Both parts are needed: being in the foreground again under a new generation does not count as
  // having stayed there.
  const std::function<bool()> foregroundHolds = [this, foregroundGeneration] {
    return foreground_ && foregroundGeneration_ == foregroundGeneration;
  };

  // Sign-in.
  if (flow->options.email) {
    // The remembered user is cleared before the credentials are tried, so a sign-in that fails
    // does not leave the previous user remembered.
    const QFuture<void> forgotten = startedOrFailed([this] { return writeRememberedUser_(std::nullopt); });
    co_await forgotten;
    if (!hosted && !foregroundHolds()) co_return;
    // The flow object lives until the run has ended, including its failure handling. Exchanging
    // the password for an empty string means that it holds none during those later steps.
    const QString password = std::exchange(flow->options.password, QString());
    co_await controller_->signIn(*flow->options.email, password, flow->options.remember);
  } else if (!controller_->identity()) {
    // A failure of the controller's restore does not come out of this call. It shows as a missing
    // uid below and is read from the controller's last error.
    co_await restore();
  }
  if (!hosted && !foregroundHolds()) co_return;

  const std::optional<QString> uid = currentUid();
  // No user can mean two things. A recorded error is classified, or bridged by offline work if it
  // is an outage; without an error there was simply no session to restore, and the user gets the
  // login.
  if (!uid) {
    const std::optional<AuthException> recorded = controller_->lastError();
    const std::exception_ptr failure = recorded ? std::make_exception_ptr(*recorded) : nullptr;
    if (failure) {
      traceOutcome(QStringLiteral("firebase restoration"), failure);
    } else {
      trace(QStringLiteral("firebase restoration: sign-in required"));
    }
    // Offline work replaces a failed restore only. Somebody who has just typed credentials gets
    // the network failure shown instead.
    if (failure && temporarilyUnavailable(failure) && !flow->options.email) {
      const bool restored = co_await restoreOffline();
      if (restored) co_return;
      // The app was hidden while the offline attempt ran, and the workspace is still ready.
      // Returning keeps it that way instead of closing it behind the user's back.
      if (hosted && !foreground_ && workspaceReady_) co_return;
    }
    setWorkspaceReady(false);
    access_ = failure ? classifyAccessFailure(failure) : CustomerAccess::login;
    co_return;
  }

  flow->uid = uid;
  // Taken only after sign-in or restore, so that an identity change made by those steps is not
  // mistaken for a switch of user later in the flow.
  flow->identityGeneration = identityGeneration_;
  const std::int64_t identityGeneration = identityGeneration_;
  // Compared by generation as well as by uid below: the generation also reveals a change that
  // ended with the same user signed in again.
  const std::function<bool()> identityMoved = [this, identityGeneration] {
    return identityGeneration_ != identityGeneration;
  };
  const std::function<bool()> sameUser = [this, uid] { return currentUid() == uid; };
  traceOutcome(QStringLiteral("firebase identity"));

  // Business.
  if (!foreground_) co_return;
  // Skipped once a shop is selected, so later flows of the session do not ask the directory again.
  // When resolveBusiness returns false it has set noBusiness or chooseBusiness itself, or the user
  // has changed, so nothing is added to the state.
  if (directory_ && selectedShopId_.isEmpty()) {
    const bool selected = co_await resolveBusiness(*uid);
    traceOutcome(QStringLiteral("business discovery"));
    if (!selected || identityMoved() || (!hosted && !foregroundHolds()) || !sameUser()) co_return;
  }

  // Workspace.
  lastError_ = nullptr;
  // Hosted production keeps a repository that is already open, while other configurations run the
  // opening in every flow. Its failure is read from lastError_, which is why that is cleared
  // first.
  if (!hosted || !repository_) {
    const QFuture<void> opened = action([this] { return openWorkspace(); });
    co_await opened;
    traceOutcome(QStringLiteral("open workspace"), lastError_);
  }
  if (!sameUser()) co_return;
  // Leaving the state at checking matters: resumeCustomerAccess takes it, with no ready or offline
  // workspace, as the sign to start a full flow on return.
  if (identityMoved() || (!hosted && !foregroundHolds())) {
    trace(QStringLiteral("workspace opening paused while app was hidden or inactive"));
    access_ = CustomerAccess::checking;
    co_return;
  }
  if (!repository_) {
    if (lastError_) std::rethrow_exception(lastError_);
    throw StateError(QStringLiteral("Workspace unavailable"));
  }

  // Enrolment.
  if (!foreground_) co_return;
  // Another action may have started by the time this coroutine resumes, so the condition is tested
  // again after each wait.
  while (actionRunning_ && actionCompletion_) {
    // The copy keeps the awaited future valid when actionCompletion_ is reset or replaced
    // meanwhile.
    const QFuture<void> running = *actionCompletion_;
    co_await running;
  }
  if (identityMoved()) co_return;
  if (!foreground_ || !(hosted || foregroundGeneration_ == foregroundGeneration) || !sameUser()) co_return;
  // An error left over from opening the workspace would otherwise be read below as the outcome of
  // enrolment.
  lastError_ = nullptr;
  const QFuture<void> enrolled = action([this] { return enrollAndRenew(); });
  co_await enrolled;
  traceOutcome(QStringLiteral("backend authorization"), lastError_);
  if (!sameUser()) co_return;
  // Tested before the pause guard, so the waiting state is set even when the app was hidden during
  // the request. Rethrowing would lose that.
  if (refusedWithStatus(lastError_, 428)) {
    setWorkspaceReady(false);
    access_ = CustomerAccess::waitingForApproval;
    co_return;
  }
  if (identityMoved() || (!hosted && !foregroundHolds())) {
    trace(QStringLiteral("device authorization paused while app was hidden or inactive"));
    access_ = CustomerAccess::checking;
    co_return;
  }
  if (lastError_) std::rethrow_exception(lastError_);

  if (!foreground_) co_return;
  // Hosted production tolerates a foreground change during enrolment only if enrolment still made
  // the workspace ready.
  if (hosted && foregroundGeneration_ != foregroundGeneration && !workspaceReady_) co_return;

  // Bootstrap.
  if (hosted && consentGiven_) {
    const bool bootstrapped = co_await bootstrapReadyLater();
    if (!bootstrapped) {
      co_await runBootstrapPages(flow);
      if (identityMoved()) co_return;
    }
  }

  if (workspaceReady_) {
    // Reads the settings of the open repository to learn whether the first business profile is
    // still to be entered, before the closing sync.
    co_await checkOnboarding();
    if (identityMoved()) co_return;
    if (hosted || foregroundHolds()) {
      // Only hosted production keeps the remembered workspace.
      if (hosted && controller_->rememberSession()) {
        const QFuture<void> remembered = startedOrFailed([this, uid] { return writeRememberedUser_(uid); });
        co_await remembered;
      }
      if (identityMoved()) co_return;
      if (foreground_ && hosted && !offline_) co_await syncNow();
    }
    co_return;
  }

  // Outside hosted production no pages are pulled by this flow, so a workspace that is not ready
  // at this point ends as unavailable.
  if (!hosted) {
    access_ = CustomerAccess::unavailable;
    co_return;
  }
  // A bootstrap page stores its inspection in gateInspection_. Only when none is stored are the
  // checks evaluated now, so that the trace below has results to list.
  if (gateInspection_.empty()) co_await inspectGates();
  if (identityMoved()) co_return;
  access_ = CustomerAccess::deploymentPending;
  const QSet<StagingSyncCheck> approvals = releaseApprovals();
  QStringList missing;
  for (const ReleaseApproval& approval : kReleaseApprovals) {
    if (!approvals.contains(approval.check)) missing << checkName(approval.check);
  }
  // Approvals that are absent and checks that ran and failed are listed apart. With all approvals
  // present and only consent missing, the trace reads consent=false, an empty approvals list and
  // explicitOperatorConsent as the failed check.
  QStringList failed;
  for (const auto& [check, passed] : gateInspection_) {
    if (!passed) failed << checkName(check);
  }
  trace(QStringLiteral("hosted workspace pending: consent=%1; missing approvals=%2; failed checks=%3")
            .arg(consentGiven_ ? QStringLiteral("true") : QStringLiteral("false"), missing.join(QLatin1Char(',')),
                 failed.join(QLatin1Char(','))));
}

// Pulls pages until the replica is ready, a page brings no progress, or the cap is reached.
// Progress is measured by the checkpoint cursor before and after a page. The flow must already
// hold an identity generation, which is dereferenced without a test.
QFuture<void> AuthenticatedWorkspaceSession::runBootstrapPages(std::shared_ptr<AccessFlow> flow) {
  const std::int64_t identityGeneration = *flow->identityGeneration;
  bool movedOnLastPage = false;
  int pages = 0;
  while (pages < kBootstrapPagesPerFlow) {
    if (!foreground_) co_return;
    const bool bootstrapped = co_await bootstrapReadyLater();
    if (bootstrapped) co_return;
    const std::int64_t before = co_await checkpointCursor();
    lastError_ = nullptr;
    const QFuture<void> page = action([this] { return bootstrapPage(); });
    co_await page;
    ++pages;
    if (identityGeneration_ != identityGeneration) co_return;
    if (lastError_) std::rethrow_exception(lastError_);
    const std::int64_t after = co_await checkpointCursor();
    movedOnLastPage = after != before;
    // An unmoved cursor means either that the replica is complete or that the page did nothing,
    // for instance because a gate check failed. In the second case the method returns with
    // bootstrapCapped_ still false, so connectCustomer does not restart at once and a stalled fill
    // cannot spin.
    if (!movedOnLastPage) {
      const bool finished = co_await bootstrapReadyLater();
      if (!finished) co_return;
    }
  }
  if (!movedOnLastPage) co_return;
  const bool finished = co_await bootstrapReadyLater();
  // Reached when the last allowed page still moved the cursor. If page 100 completed the replica
  // the flag stays false; if more remains it becomes true and the next flow continues.
  bootstrapCapped_ = !finished;
}

// Turns a thrown failure into an access state, after first making sure that the failure still
// concerns the present user and foreground.
QFuture<void> AuthenticatedWorkspaceSession::accessFailed(std::shared_ptr<AccessFlow> flow,
                                                          std::exception_ptr failure) {
  const bool hosted = config_.isHostedProduction();
  traceOutcome(QStringLiteral("customer access"), failure);
  // The failure belongs to an identity that has since been replaced. Writing a state now would
  // overwrite that of the new one.
  if (flow->identityGeneration && *flow->identityGeneration != identityGeneration_) co_return;
  if (!hosted && (!foreground_ || foregroundGeneration_ != flow->foregroundGeneration)) co_return;
  if (flow->uid && currentUid() != flow->uid) {
    access_ = CustomerAccess::login;
    co_return;
  }
  // The service no longer accepts the identity, so the offline fallback is not considered and the
  // user is signed out.
  if (refusedWithStatus(failure, 401)) {
    setWorkspaceReady(false);
    bool signedOut = false;
    try {
      co_await signOut();
      signedOut = true;
    } catch (...) {
    }
    // If signing out failed, the state says unavailable, because the session cannot claim that the
    // sign-in has ended.
    access_ = signedOut ? CustomerAccess::signInExpired : CustomerAccess::unavailable;
    co_return;
  }
  // The same fallback as for a failed restore, this time for an outage in a later step. A 503 with
  // a usable offline workspace ends in restoreOffline's state; without one it is classified below
  // as unavailable.
  if (!flow->options.email && temporarilyUnavailable(failure)) {
    const bool restored = co_await restoreOffline();
    if (restored) co_return;
    if (hosted && !foreground_ && workspaceReady_) co_return;
  }
  setWorkspaceReady(false);
  access_ = classifyAccessFailure(failure);
}

QFuture<void> AuthenticatedWorkspaceSession::restore() {
  try {
    // Persisted background work is cancelled before the identity is restored. A failure to cancel
    // is ignored, so it cannot keep the user from getting in.
    const QFuture<void> cancelled = AndroidSyncScheduler::cancelPersistedBackground();
    co_await cancelled;
  } catch (...) {
  }
  restoring_ = true;
  bool restored = false;
  try {
    co_await controller_->restore();
    restored = true;
  } catch (...) {
    // The identity session keeps the failure as its last error.
  }
  // Dropped before identityChanged runs, so that call already sees the restore as over.
  restoring_ = false;
  if (restored) identityChanged();
  notify();
}

QFuture<void> AuthenticatedWorkspaceSession::resumeCustomerAccess(bool refresh) {
  if (!foreground_) co_return;
  if (connecting_) {
    // Copied because connectCustomer resets connecting_ before it finishes the promise this
    // coroutine is waiting on.
    const QFuture<void> running = *connecting_;
    try {
      co_await running;
    } catch (...) {
    }
    if (!foreground_) co_return;
  }
  const bool hosted = config_.isHostedProduction();
  // The short path: an online workspace that is already ready needs no new flow, only its expiry
  // watch set again. If that fails, the state becomes checking and not ready, and the code below
  // starts a full flow.
  if (hosted && !refresh && workspaceReady_ && !offline_ && workspace_) {
    // A role without offline actions holds no grant to watch.
    if (!acceptsWrites()) co_return;
    const std::shared_ptr<AuthorizedWorkspace> workspace = workspace_;
    std::exception_ptr failure;
    try {
      const std::optional<QString> deviceId = co_await openReplicaDeviceId();
      if (!deviceId) throw StateError(QStringLiteral("Workspace unavailable"));
      co_await scheduleAccessExpiry(workspace, *deviceId);
    } catch (...) {
      failure = std::current_exception();
    }
    if (!failure) co_return;
    // The workspace was replaced during the wait, so the failure says nothing about the present
    // one.
    if (workspace != workspace_) co_return;
    traceOutcome(QStringLiteral("workspace authorization on return"), failure);
    setWorkspaceReady(false);
    access_ = CustomerAccess::checking;
    notify();
  }
  // States such as login or waitingForApproval take the first branch, where refreshCustomerAccess
  // does nothing without a ready or offline hosted workspace. Returning to the app therefore
  // leaves those screens alone, and only an interrupted check is started anew.
  if (access_ != CustomerAccess::checking || (hosted && (workspaceReady_ || offline_))) {
    co_await refreshCustomerAccess();
  } else {
    co_await connectCustomer();
  }
}

QFuture<void> AuthenticatedWorkspaceSession::refreshCustomerAccess() {
  // A running action blocks the refresh. The caller gets a finished future then, not one that
  // waits for a later attempt.
  if (config_.isHostedProduction() && foreground_ && !actionRunning_ && (workspaceReady_ || offline_)) {
    return connectCustomer(ConnectOptions{.refreshing = true});
  }
  return succeededFuture();
}

}  // namespace carvelo
