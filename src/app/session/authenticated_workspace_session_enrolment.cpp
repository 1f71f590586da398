// Enrolling the device, renewing the offline grant, composing the sync
// runtime and filling the replica of the signed-in workspace session.
#include "app/session/authenticated_workspace_session.h"

#include "app/session/offline_permit.h"
#include "core/async/future_coroutine.h"
#include "core/async/futures.h"
#include "core/async/settled_futures.h"
#include "core/support/errors.h"
#include "core/support/json.h"
#include "data/hosted/firebase_session_controller.h"
#include "data/hosted/hosted_sync_consent_store.h"
#include "data/hosted/offline_grant_endpoint.h"
#include "data/hosted/offline_grant_policy.h"
#include "data/hosted/sync_transport.h"
#include "data/local/sqlite_business_repository.h"
#include "data/sync/background_sync_bridges.h"
#include "data/sync/controlled_staging_gate.h"
#include "data/sync/ledger_bootstrap.h"
#include "data/sync/production_sync_runtime.h"
#include "data/sync/replica_connection.h"
#include "data/sync/replica_readiness.h"
#include "data/sync/staging_sync_http_client.h"

#include <QPointer>

#include <functional>
#include <utility>

namespace carvelo {

namespace {

// What the owner approving the device reads: the kind of desktop it is.
#ifdef Q_OS_WIN
const QString kDeviceDisplayName = QStringLiteral("CARVELO Windows");
#else
const QString kDeviceDisplayName = QStringLiteral("CARVELO Linux");
#endif
const QString kCashier = QStringLiteral("cashier");
const QString kReminderStatus = QStringLiteral("reminder.status");

// The cached grant is dropped and no background sync stays scheduled.
QFuture<void> dropGrantAndBackground(const std::shared_ptr<AuthorizedWorkspace>& workspace) {
  QFuture<void> discard;
  // Discarding may throw before it returns a future. That is turned into a failed future, so the
  // background sync is cancelled in either case and both operations have settled when the result
  // completes.
  try {
    discard = workspace->discardCachedGrant();
  } catch (...) {
    discard = failedFuture<void>(std::current_exception());
  }
  return allSettled({discard, AndroidSyncScheduler::cancelPersistedBackground()});
}

}  // namespace

// Registers the device, records the service's evidence of the membership, renews or drops the
// offline grant, composes the runtime and, in hosted production, decides whether the workspace is
// ready. A failure leaves by exception after the clean-up at the end; a change of identity or
// foreground ends it quietly.
QFuture<void> AuthenticatedWorkspaceSession::enrollAndRenew() {
  if (!workspace_ || !database_) throw StateError(QStringLiteral("Workspace unavailable"));
  const std::int64_t identityGeneration = identityGeneration_;
  const std::int64_t foregroundGeneration = foregroundGeneration_;
  const bool hosted = config_.isHostedProduction();
  // Workspace, replica, user and shop are copied up front, because the members can be replaced
  // during any of the waits below.
  const std::shared_ptr<AuthorizedWorkspace> workspace = workspace_;
  const std::shared_ptr<ReplicaConnection> replica = database_;
  const QString uid = opened_.uid;
  const QString shopId = selectedShopId_;
  // Asked after the waits, so that results for an earlier identity or foreground are not applied
  // to the current session.
  const std::function<bool()> check = [this, identityGeneration, foregroundGeneration] {
    return canCompleteAccess(identityGeneration, foregroundGeneration);
  };

  std::exception_ptr failure;
  try {
    const QString deviceId = co_await replicaDeviceId(replica);
    // Known before any approval: the approval screen shows it, for the
    // operator to find among the shop's devices.
    if (check()) deviceId_ = deviceId;
    // The transport carries this device and shop, so it is built here once the replica has
    // supplied the device id.
    const auto transport =
        std::make_shared<const SyncTransport>(config_.apiBase(), client_, deviceId, shopId, identityTokens());
    if (hosted) {
      // The binding is written twice: once before the service knows the device, and again after
      // the evidence has been recorded. A run that stops in between leaves the first stage only.
      co_await bindDevice_(uid, deviceId, HostedDeviceBinding::beforeEnrollment);
      if (!check()) co_return;
    }
    // A device that waits for approval is refused here with 428.
    co_await transport->registerDevice(kDeviceDisplayName);
    if (!check()) co_return;
    const auto endpoint = std::make_shared<OfflineGrantEndpoint>(config_.apiBase(), *controller_, *client_);
    const AuthenticatedAuthorizationEvidence evidence = co_await endpoint->fetchEvidence(deviceId, shopId, uid);
    if (!check()) co_return;
    // Recorded before the grant is renewed, so that the renewal works from the membership the
    // service has just confirmed.
    co_await workspace->recordOnlineEvidence(evidence);
    if (!check()) co_return;
    if (hosted) {
      co_await bindDevice_(uid, deviceId, HostedDeviceBinding::afterApproval);
      if (!check()) co_return;
    }

    const OfflineGrantPolicy& policy = config_.offlinePolicy();
    // A role that may run none of the offline actions works online and
    // read-only: the service would refuse it a grant, so none is asked for.
    const bool readOnly = policy.actionsForRole(evidence.role).isEmpty();
    // The role comes from the fresh evidence, but maySaveProfile_ belongs to the open workspace
    // and is left alone if that has been replaced.
    if (workspace_ == workspace) maySaveProfile_ = roleSavesPreferences(evidence.role);
    // A grant from an earlier role would still permit offline writes, so it is dropped here rather
    // than left to expire.
    if (policy.offlineActions().isEmpty() || readOnly) {
      co_await workspace->discardCachedGrant();
    } else {
      // One action has to be named for the renewal. A hosted cashier uses reminder.status if the
      // policy lists it; everyone else uses the first action, which exists because an empty list
      // took the branch above.
      const QString action = hosted && evidence.role == kCashier && policy.offlineActions().contains(kReminderStatus)
                                 ? kReminderStatus
                                 : policy.offlineActions().first();
      co_await workspace->renew(action, deviceId, *endpoint);
    }
    // Access was lost while the grant was being renewed. It is discarded so that the abandoned run
    // leaves no new grant behind.
    if (!check()) {
      co_await workspace->discardCachedGrant();
      co_return;
    }
    // Acts only on a change of role. An owner made read-only, for example, gets a new repository
    // and loses the expiry watch, since there is no grant left to expire; a second enrolment with
    // the same role changes nothing.
    if (readOnly != readOnlyRole_ && workspace_ == workspace) {
      // The repository follows the role: screens then open their forms
      // read-only, and any write is refused with the role's sentence.
      readOnlyRole_ = readOnly;
      repository_ = makeRepository(opened_, workspace, !readOnly);
      if (readOnly) cancelAccessExpiry();
      notify();
    }

    // Does nothing if a runtime already exists. Outside hosted production enrolment ends here and
    // leaves the readiness of the workspace untouched.
    co_await composeRuntime();
    if (!hosted) co_return;
    if (consentStore_) {
      // Pending consent writes are awaited first, so the store is read after them. If the consent
      // changes during the read, the generations differ and the newer choice stays in place of the
      // stored one.
      const std::int64_t consentGeneration = consentGeneration_;
      co_await settled(consentWrites_);
      const bool allowed = co_await consentStore_->allows(uid, deviceId);
      if (!check()) co_return;
      deviceId_ = deviceId;
      if (consentGeneration == consentGeneration_) consentGiven_ = allowed;
      notify();
    }
    if (!foreground_) co_return;
    // The foreground is sampled again just before the gate runs, so this stricter comparison
    // covers the evaluation alone and not the whole enrolment.
    const std::int64_t foregroundNow = foregroundGeneration_;
    if (!gate_) co_return;
    const std::shared_ptr<const ControlledStagingGate> gate = gate_;
    const bool permitted = co_await gate->permitsCycle(true);
    if (!check() || foregroundNow != foregroundGeneration_) co_return;
    if (permitted) {
      // The expiry watch is set before the workspace is declared ready. If scheduling fails, the
      // exception leaves before setWorkspaceReady(true), so a writing role does not become ready
      // here without it.
      if (!readOnly) {
        co_await scheduleAccessExpiry(workspace, deviceId);
        if (!check()) co_return;
      }
      offline_ = false;
      setWorkspaceReady(true);
    } else {
      setWorkspaceReady(false);
    }
    notify();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  // Out of reach for a while, hosted production keeps working on the grant
  // it has; anything else must not keep writing offline.
  if (!hosted || !temporarilyUnavailable(failure)) co_await dropGrantAndBackground(workspace);
  // action and the access flow learn of the failure through this rethrow. An outage in hosted
  // production comes here with the cached grant intact, which the offline fallback relies on.
  std::rethrow_exception(failure);
}

// One of the gate's checks. It asks the service for its capabilities and compares them with what
// this configuration accepts. If the session moved on during a wait it answers false instead of
// failing.
QFuture<bool> AuthenticatedWorkspaceSession::verifiedDeployment(std::int64_t identityGeneration,
                                                                std::shared_ptr<AuthorizedWorkspace> workspace,
                                                                std::shared_ptr<const SyncTransport> transport) {
  if (!currentFor(identityGeneration, workspace)) co_return false;
  const bool hosted = config_.isHostedProduction();
  const QString uid = opened_.uid;
  if (hosted) {
    // The stored binding is checked before the service is asked, so a device bound to something
    // else fails without that request.
    co_await bindDevice_(uid, transport->deviceId(), HostedDeviceBinding::restore);
    if (!currentFor(identityGeneration, workspace)) co_return false;
  }
  const Json capabilities = co_await transport->capabilities();
  if (!currentFor(identityGeneration, workspace)) co_return false;
  // Outside hosted production only v2Ready is looked at; a missing key gives false. Hosted
  // production compares the answer with the device, shop and user as well.
  if (!hosted) {
    const auto ready = capabilities.find("v2Ready");
    co_return ready != capabilities.end() && *ready == true;
  }
  co_return config_.acceptsHostedDeployment(capabilities, transport->deviceId(), transport->shopId(), uid);
}

// Fetches the evidence again for a gate evaluation and returns whether the membership is active. A
// stale session gives false, while a failed request throws, after the grant has been dropped where
// the rule below asks for it.
QFuture<bool> AuthenticatedWorkspaceSession::currentEvidence(std::int64_t identityGeneration,
                                                             std::shared_ptr<AuthorizedWorkspace> workspace,
                                                             QString deviceId) {
  const QString uid = opened_.uid;
  const std::optional<AuthIdentity> identity = controller_->identity();
  if (!currentFor(identityGeneration, workspace) || !identity || identity->uid != uid) co_return false;
  std::exception_ptr failure;
  bool active = false;
  try {
    const auto endpoint = std::make_shared<OfflineGrantEndpoint>(config_.apiBase(), *controller_, *client_);
    const AuthenticatedAuthorizationEvidence evidence = co_await endpoint->fetchEvidence(deviceId, opened_.shopId, uid);
    // Evidence that arrives for an earlier identity or workspace is not recorded.
    if (!currentFor(identityGeneration, workspace)) co_return false;
    // Unchanged evidence keeps the workspace's generation, so a write
    // authorized meanwhile stays valid.
    co_await workspace->recordOnlineEvidence(evidence);
    active = evidence.active;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return active;
  // A service out of reach says nothing about the membership: hosted
  // production keeps the grant it has, as enrolment does, so that the next
  // access check can go on offline.
  if (!config_.isHostedProduction() || !temporarilyUnavailable(failure)) co_await dropGrantAndBackground(workspace);
  std::rethrow_exception(failure);
}

QFuture<bool> AuthenticatedWorkspaceSession::freshIdentity(std::int64_t identityGeneration,
                                                           std::shared_ptr<AuthorizedWorkspace> workspace) {
  const std::optional<AuthIdentity> identity = controller_->identity();
  if (!foreground_ || !identity || identity->uid != opened_.uid || workspace_ != workspace) co_return false;
  // The token's value is not used. Awaiting it makes a failure to obtain one fail this check, and
  // the freshness question is put to the controller only afterwards.
  co_await controller_->idToken();
  co_return currentFor(identityGeneration, workspace) && controller_->hasFreshIdentity();
}

// Runs a test on the replica and counts its result only if the session is current both before and
// after. The arguments are taken by value, so the replica stays alive while the test is suspended.
QFuture<bool> AuthenticatedWorkspaceSession::replicaCheck(std::int64_t identityGeneration,
                                                          std::shared_ptr<AuthorizedWorkspace> workspace,
                                                          std::shared_ptr<ReplicaConnection> replica,
                                                          QFuture<bool> (*check)(ReplicaConnection&)) {
  if (!currentFor(identityGeneration, workspace)) co_return false;
  const bool passed = co_await check(*replica);
  co_return passed&& currentFor(identityGeneration, workspace);
}

// Builds the checks, the gate and the sync runtime for the open workspace, and publishes the last
// two together. The checks are closures that run at each evaluation, so they read the session's
// state of that moment.
QFuture<void> AuthenticatedWorkspaceSession::composeRuntime() {
  if (runtime_) co_return;
  if (!workspace_ || !database_) throw StateError(QStringLiteral("Workspace unavailable"));
  const std::shared_ptr<AuthorizedWorkspace> workspace = workspace_;
  const std::shared_ptr<ReplicaConnection> replica = database_;
  const std::int64_t generation = identityGeneration_;
  const bool hosted = config_.isHostedProduction();
  const QString deviceId = co_await replicaDeviceId(replica);
  // Another call may have finished composing during the wait for the device id; the first runtime
  // stays.
  if (!currentFor(generation, workspace) || runtime_) co_return;
  const auto transport =
      std::make_shared<const SyncTransport>(config_.apiBase(), client_, deviceId, opened_.shopId, identityTokens());

  // The closures below are kept by the gate and can outlive the session. The QPointer turns null
  // when the session is destroyed, and each check that needs the session then answers false.
  const QPointer<AuthenticatedWorkspaceSession> self(this);
  const std::function<bool()> isCurrent = [self, generation, workspace] {
    return self && self->currentFor(generation, workspace);
  };
  const std::function<StagingCheckOperation(bool)> passes = [](bool passed) {
    return stagingCheck([passed] { return readyFuture(passed); });
  };
  // One operation serves several checks, so an evaluation runs it once.
  const StagingCheckOperation deployment = stagingCheck([self, generation, workspace, transport] {
    return self ? self->verifiedDeployment(generation, workspace, transport) : readyFuture(false);
  });
  const StagingCheckOperation evidence = stagingCheck([self, generation, workspace, deviceId] {
    return self ? self->currentEvidence(generation, workspace, deviceId) : readyFuture(false);
  });

  StagingCheckOperations checks;
  if (hosted) {
    checks[StagingSyncCheck::ledgerParityApproved] = deployment;
    checks[StagingSyncCheck::correctionPolicyApproved] = passes(true);
    checks[StagingSyncCheck::stockAuthorityPolicyApproved] = passes(true);
  }
  checks[StagingSyncCheck::freshIdentity] = stagingCheck(
      [self, generation, workspace] { return self ? self->freshIdentity(generation, workspace) : readyFuture(false); });
  checks[StagingSyncCheck::activeMembership] = evidence;
  checks[StagingSyncCheck::registeredDevice] = evidence;
  checks[StagingSyncCheck::currentAuthorizationEvidence] = evidence;
  checks[StagingSyncCheck::serverLedgerV2Capability] = deployment;
  if (hosted) {
    checks[StagingSyncCheck::trustedStagingEndpoint] = stagingCheck([isCurrent] { return readyFuture(isCurrent()); });
  }
  // Reads the index the replica keeps of journal rows without a sync
  // context, never the journal's payloads.
  checks[StagingSyncCheck::noLegacyWorkspace] = stagingCheck([self, generation, workspace, replica] {
    return self ? self->replicaCheck(generation, workspace, replica, &replicaHasNoLegacyJournal) : readyFuture(false);
  });
  checks[StagingSyncCheck::bootstrapReady] = stagingCheck([self, generation, workspace, replica] {
    return self ? self->replicaCheck(generation, workspace, replica, &replicaBootstrapIsReady) : readyFuture(false);
  });
  // Reads consent and foreground when evaluated, not when composed, so withdrawing consent closes
  // the gate at the next evaluation.
  checks[StagingSyncCheck::explicitOperatorConsent] =
      stagingCheck([self] { return readyFuture(self && self->consentGiven_ && self->foreground_); });

  const auto gate = std::make_shared<const ControlledStagingGate>(
      SyncActivation::controlledStaging, isCurrent, [self] { return self && self->consentGiven_; }, std::move(checks));
  // Named, not braced into the awaited call: GCC 12 destroys a lambda or
  // aggregate temporary of a co_await operand twice.
  const ProductionSyncRuntime::Workspace runtimeWorkspace{workspace, opened_.shopId};
  const std::shared_ptr<ProductionSyncRuntime> runtime = co_await ProductionSyncRuntime::create(
      runtimeWorkspace, config_.apiBase(), client_, replica, gate, identityTokens());
  // Creating the runtime took a wait. If the session moved on or another runtime was published
  // first, this one is stopped before it is dropped.
  if (!currentFor(generation, workspace) || runtime_) {
    co_await runtime->stop();
    co_return;
  }
  // No wait lies between these two assignments, so a published runtime always comes with the gate
  // it was created with.
  gate_ = gate;
  runtime_ = runtime;
}

QFuture<CommandAuthorizationPtr> AuthenticatedWorkspaceSession::offlinePermit(
    std::shared_ptr<AuthorizedWorkspace> workspace, QString deviceId) {
  return firstPermit(std::move(workspace), config_.offlinePolicy().offlineActions(), opened_.uid, std::move(deviceId),
                     selectedShopId_);
}

// A replay serves the gate, workspace, replica, device and identity it was
// made for; any other makes a new one.
struct AuthenticatedWorkspaceSession::Replay {
  // These addresses are only compared, never followed, so they are kept as plain untyped pointers.
  const void* gate = nullptr;
  const void* workspace = nullptr;
  const void* replica = nullptr;
  QString deviceId;
  std::int64_t identityGeneration = 0;
  std::shared_ptr<LedgerBootstrap> bootstrap;

  // The bootstrap itself is left out of the comparison, which lets bootstrapPage compare a
  // candidate that has none yet.
  bool servesFor(const Replay& other) const {
    return gate == other.gate && workspace == other.workspace && replica == other.replica &&
           deviceId == other.deviceId && identityGeneration == other.identityGeneration;
  }
};

// Pulls one page into the replica, provided that the gate allows it, and sets the workspace's
// readiness from the result. runBootstrapPages repeats it. Returning early without a page is
// normal and shows there as a cursor that did not move.
QFuture<void> AuthenticatedWorkspaceSession::bootstrapPage() {
  if (!gate_) throw StateError(QStringLiteral("Enroll first"));
  const std::int64_t identityGeneration = identityGeneration_;
  const std::int64_t foregroundGeneration = foregroundGeneration_;
  const std::shared_ptr<const ControlledStagingGate> gate = gate_;
  const std::shared_ptr<AuthorizedWorkspace> workspace = workspace_;
  const std::shared_ptr<ReplicaConnection> replica = database_;
  // Stricter than the check in hosted enrolment: any change of the foreground generation ends the
  // page, even if the app is visible again.
  const std::function<bool()> generationsHold = [this, identityGeneration, foregroundGeneration] {
    return current(identityGeneration) && foregroundGeneration == foregroundGeneration_;
  };

  const StagingInspection inspection = co_await gate->inspect();
  // Stored before the other guards, so that a page refused for lack of consent or a failed check
  // still leaves its results for the pending trace.
  if (identityGeneration == identityGeneration_) gateInspection_ = inspection;
  if (!generationsHold() || !consentGiven_ || !workspace || !replica) co_return;
  // bootstrapReady is the one check that may fail, because an unfilled replica is what this page
  // works on. With that one alone failing the page runs; with freshIdentity failing as well it
  // does not.
  for (const auto& [check, passed] : inspection) {
    if (!passed && check != StagingSyncCheck::bootstrapReady) co_return;
  }
  const QString deviceId = co_await replicaDeviceId(replica);
  if (!generationsHold()) co_return;
  // The replay's objects are alive while it is kept, so their addresses
  // name them.
  auto wanted = std::make_shared<Replay>(
      Replay{gate.get(), workspace.get(), replica.get(), deviceId, identityGeneration, nullptr});
  // Keeping the replay lets successive pages go on with the same LedgerBootstrap. A change of
  // gate, workspace, replica, device or identity gives a new one with its own transport.
  if (!replay_ || !replay_->servesFor(*wanted)) {
    const auto pageClient = std::make_shared<StagingSyncHttpClient>(client_, gate, workspace, true);
    const auto transport = std::make_shared<const SyncTransport>(config_.apiBase(), pageClient, deviceId,
                                                                 opened_.shopId, identityTokens());
    wanted->bootstrap = LedgerBootstrap::create(replica, transport);
    replay_ = std::move(wanted);
  }
  // Holds the bootstrap for the duration of the page, even if replay_ is replaced while it runs.
  const std::shared_ptr<LedgerBootstrap> bootstrap = replay_->bootstrap;
  const BootstrapProgress progress = co_await bootstrap->runPage();
  if (!generationsHold()) co_return;
  // As in enrolment, the expiry watch is in place before the finished replica is opened for
  // writing. A read-only role has no grant to watch.
  if (config_.isHostedProduction() && progress.done && !readOnlyRole_) {
    co_await scheduleAccessExpiry(workspace, deviceId);
    if (!generationsHold()) co_return;
  }
  // A page that is not the last sets not ready, and the loop in runBootstrapPages carries on; the
  // last one opens the workspace.
  setWorkspaceReady(progress.done);
  notify();
}

}  // namespace carvelo
