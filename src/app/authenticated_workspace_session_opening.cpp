// Opening a workspace, enrolling the device, renewing the offline grant and
// composing the sync runtime of the signed-in workspace session.
#include "app/authenticated_workspace_session.h"

#include "core/async/future_coroutine.h"
#include "core/async/futures.h"
#include "core/support/errors.h"
#include "core/support/json.h"
#include "data/auth/offline_grant_exception.h"
#include "data/hosted/firebase_session_controller.h"
#include "data/hosted/hosted_sync_consent_store.h"
#include "data/hosted/offline_grant_endpoint.h"
#include "data/hosted/sync_transport.h"
#include "data/local/local_database.h"
#include "data/local/local_workspace.h"
#include "data/local/sqlite_business_repository.h"
#include "data/sync/background_sync_bridges.h"
#include "data/sync/controlled_staging_gate.h"
#include "data/sync/ledger_bootstrap.h"
#include "data/sync/ledger_v2_translator_impl.h"
#include "data/sync/production_sync_runtime.h"
#include "data/sync/replica_connection.h"
#include "data/sync/replica_readiness.h"
#include "data/sync/sqlite_replica_registry.h"
#include "data/sync/staging_sync_http_client.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QPromise>

#include <mutex>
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
// Names the offline action that enrollAndRenew prefers when it renews a hosted cashier's grant,
// provided the policy lists it.
const QString kReminderStatus = QStringLiteral("reminder.status");

// The release approvals in the order the access screen lists them, with
// the sentence that asks for each.
struct ReleaseApproval {
  // A false result for this check in the last gate inspection puts the sentence back on the
  // pending list, even where the release provides the approval.
  StagingSyncCheck check;
  const char* text;
};
constexpr ReleaseApproval kReleaseApprovals[] = {
    {StagingSyncCheck::ledgerParityApproved, "Ledger compatibility approval is required."},
    {StagingSyncCheck::correctionPolicyApproved, "Financial correction policy approval is required."},
    {StagingSyncCheck::stockAuthorityPolicyApproved, "Stock authority verification is required."},
};

// Completes once `future` finished, whatever became of it.
QFuture<void> settled(QFuture<void> future) {
  // A future that already failed or was cancelled also gives a success here, so whoever awaits the
  // result never meets its exception.
  if (future.isFinished()) return succeededFuture();
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  QFuture<void> result = promise->future();
  // The callback holds the promise until the future ends, then finishes it without looking at the
  // outcome.
  whenFinishedOnThisThread(std::move(future), [promise](const QFuture<void>&) { promise->finish(); });
  return result;
}

// Waits for all of `futures`, whatever becomes of each.
QFuture<void> allSettled(QList<QFuture<void>> futures) {
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  QFuture<void> result = promise->future();
  // The count is complete before any callback is attached. Two futures that have both finished
  // already take it from 2 to 1 to 0, so the promise finishes at the second one and not at the
  // first.
  auto left = std::make_shared<qsizetype>(futures.size());
  // An empty list attaches no callback, so nothing else would finish the promise.
  if (*left == 0) promise->finish();
  for (QFuture<void>& future : futures) {
    whenFinished(settled(future), [promise, left](const QFuture<void>&) {
      if (--*left == 0) promise->finish();
    });
  }
  return result;
}

// The folder name of one user's replica of one business: no raw user or
// shop id appears in the path.
QString replicaHash(const QString& projectId, const QUrl& apiBase, const QString& uid, const QString& shopId) {
  // The JSON array keeps the borders between the parts: "ab" with "c" and "a" with "bc" give
  // different texts and so different hashes. Changing the order or form of these parts moves each
  // replica to a new folder, and an offline restore would then report the remembered workspace as
  // missing.
  const Json key = Json::array({toStd(projectId), toStd(apiBase.toString()), toStd(uid), toStd(shopId)});
  const std::string text = key.dump();
  // The digest becomes 64 lowercase hex digits, which fit into a path as one folder name.
  return QString::fromLatin1(
      QCryptographicHash::hash(QByteArray(text.data(), static_cast<qsizetype>(text.size())), QCryptographicHash::Sha256)
          .toHex());
}

// The first authorization that the workspace's grant gives for one of the
// offline actions, in the configured order. Runs on any thread.
QFuture<CommandAuthorizationPtr> firstPermit(std::shared_ptr<AuthorizedWorkspace> workspace, QStringList actions,
                                             QString uid, QString deviceId, QString shopId) {
  // Ends the recursion. With two configured actions that are both denied, the list shrinks from 2
  // to 1 to 0 and the caller gets actionDenied from here; an empty policy gets the same answer at
  // once.
  if (actions.isEmpty()) {
    return failedFuture<CommandAuthorizationPtr>(
        std::make_exception_ptr(OfflineGrantException(QStringLiteral("actionDenied"))));
  }
  // Shortens this call's own copy of the list, which the continuation below captures, so each
  // retry starts at the next action.
  const QString action = actions.takeFirst();
  QFuture<CommandAuthorizationPtr> attempt;
  try {
    // An exception thrown directly by the call is turned into a failed future, so both ways of
    // failing go through the same continuation.
    attempt = workspace->authorize(action, uid, deviceId, shopId);
  } catch (...) {
    attempt = failedFuture<CommandAuthorizationPtr>(std::current_exception());
  }
  return orElse(std::move(attempt), [=](std::exception_ptr failure) -> QFuture<CommandAuthorizationPtr> {
    try {
      std::rethrow_exception(failure);
    } catch (const OfflineGrantException& denial) {
      // Only a denial of this one action leads on to the next. Any other failure ends the search
      // and is handed on unchanged, so it isn't hidden behind a later actionDenied.
      if (denial.code() == QLatin1String("actionDenied")) return firstPermit(workspace, actions, uid, deviceId, shopId);
    } catch (...) {
    }
    return failedFuture<CommandAuthorizationPtr>(failure);
  });
}

// The cached grant is dropped and no background sync stays scheduled.
QFuture<void> dropGrantAndBackground(const std::shared_ptr<AuthorizedWorkspace>& workspace) {
  QFuture<void> discard;
  try {
    // A direct throw must not skip the cancelling of the background sync below, so it is kept as a
    // failed future.
    discard = workspace->discardCachedGrant();
  } catch (...) {
    discard = failedFuture<void>(std::current_exception());
  }
  // Failures of either step are swallowed. Callers use this while they hold an earlier failure,
  // and that is the one they rethrow.
  return allSettled({discard, AndroidSyncScheduler::cancelPersistedBackground()});
}

// A missing key reads as empty text. In the binding check this can't pass for the right shop,
// because openWorkspace refuses an empty shop id beforehand.
QString metadataText(LocalDatabase& database, const char* key) {
  return database.metadata(QString::fromLatin1(key)).value_or(QString());
}

}  // namespace

// Callbacks that may run on other threads hold the shared lifeline instead of the session, so they
// can outlive the session and still find out that it is gone.
AuthenticatedWorkspaceSession::LifelineHolder::LifelineHolder(AuthenticatedWorkspaceSession* session)
    : lifeline(std::make_shared<Lifeline>()) {
  lifeline->session = session;
}

AuthenticatedWorkspaceSession::LifelineHolder::~LifelineHolder() {
  // The exclusive lock waits for callbacks that are reading the session under a shared lock. Those
  // that come later find a null pointer.
  std::unique_lock lock(lifeline->mutex);
  lifeline->session = nullptr;
}

// The returned pointer shares ownership with controller_, so a transport that holds it keeps the
// controller alive.
std::shared_ptr<IdentityTokenProvider> AuthenticatedWorkspaceSession::identityTokens() const {
  return std::shared_ptr<IdentityTokenProvider>(controller_, controller_.get());
}

// Tells whether work begun for one identity and one workspace still applies, and is asked again
// after waits. The workspace must be the same object, not merely one for the same shop, and a null
// workspace is not current even when none is open.
bool AuthenticatedWorkspaceSession::currentFor(std::int64_t identityGeneration,
                                               const std::shared_ptr<AuthorizedWorkspace>& workspace) const {
  return current(identityGeneration) && workspace && workspace_ == workspace;
}

QSet<StagingSyncCheck> AuthenticatedWorkspaceSession::releaseApprovals() const {
  // Outside hosted production nothing counts as provided, so pendingDeploymentApprovals then lists
  // all three sentences.
  if (!config_.isHostedProduction()) return {};
  return {StagingSyncCheck::ledgerParityApproved, StagingSyncCheck::correctionPolicyApproved,
          StagingSyncCheck::stockAuthorityPolicyApproved};
}

// An approval is pending when the release doesn't provide it or when the last gate inspection saw
// it fail. In hosted production, an inspection with ledgerParityApproved false and the other two
// true leaves just the ledger sentence.
QStringList AuthenticatedWorkspaceSession::pendingDeploymentApprovals() const {
  const QSet<StagingSyncCheck> provided = releaseApprovals();
  QStringList pending;
  for (const ReleaseApproval& approval : kReleaseApprovals) {
    const auto inspected = gateInspection_.find(approval.check);
    // A check that hasn't been inspected doesn't count as failed, so before the first inspection
    // hosted production has nothing pending.
    const bool failed = inspected != gateInspection_.end() && !inspected->second;
    if (!provided.contains(approval.check) || failed) pending.append(QString::fromLatin1(approval.text));
  }
  return pending;
}

QFuture<QString> AuthenticatedWorkspaceSession::replicaDeviceId(std::shared_ptr<ReplicaConnection> replica) {
  return replica->run<QString>([](LocalDatabase& database) {
    const std::optional<QString> deviceId = database.metadata(QStringLiteral("deviceId"));
    // Thrown inside the replica's task, so it reaches the caller through the future and not from
    // this call itself.
    if (!deviceId) throw StateError(QStringLiteral("Workspace device identity is missing."));
    return *deviceId;
  });
}

// Builds one of three forms: a read-only repository without a workspace, a writable one bound to
// the workspace, or, in hosted production, a writable one whose writes also depend on the
// session's live state. The hosted callbacks reach the session through the lifeline alone.
std::shared_ptr<SqliteBusinessRepository> AuthenticatedWorkspaceSession::makeRepository(
    const OpenedWorkspace& opened, const std::shared_ptr<AuthorizedWorkspace>& workspace, bool writable) const {
  LocalWorkspace local;
  local.shopId = opened.shopId;
  local.actorId = opened.uid;
  local.timeZone = QString::fromLatin1(kTimeZone);
  local.role = LocalRole::viewer;
  SqliteRepositoryOptions options;
  options.replicaRegistry = sqliteReplicaRegistryFactory();
  options.translator = ledgerV2Translator();
  // Without an authorized workspace the viewer role refuses every write
  // with its own sentence: a role that may not write offline reads only.
  if (!writable) return std::make_shared<SqliteBusinessRepository>(opened.path, local, std::move(options));
  options.authorizedWorkspace = workspace;
  if (config_.isHostedProduction()) {
    const std::shared_ptr<Lifeline> lifeline = lifeline_.lifeline;
    const std::int64_t generation = opened.identityGeneration;
    // Serves only as an address to compare with; it is never dereferenced.
    const AuthorizedWorkspace* openedWorkspace = workspace.get();
    // Refuses a write unless the session is still there, ready and in the foreground, with the
    // same identity generation and workspace as when the repository was made. A repository made in
    // generation 3 is refused as soon as the state says 4.
    HostedWriteGuard guard = [lifeline, generation, openedWorkspace](const QString&) {
      std::shared_ptr<const HostedWriteState> state;
      {
        // The lock covers only the fetching of the state. The shared pointer keeps that snapshot
        // alive for the checks after the lock is released.
        std::shared_lock lock(lifeline->mutex);
        if (lifeline->session) state = lifeline->session->hostedWriteState();
      }
      if (!state || !state->ready || !state->foreground || state->identityGeneration != generation ||
          state->workspace.get() != openedWorkspace) {
        throw StateError(QStringLiteral("Recheck workspace authorization before saving."));
      }
    };
    options.writeGuard = guard;
    // The guard runs before the permit is sought and again once it is there, because the session
    // can lose its access in between. A permit obtained for a session that has changed is thus not
    // handed out.
    options.hostedAuthorizer = [guard, workspace, actions = config_.offlinePolicy().offlineActions(), uid = opened.uid,
                                shopId = opened.shopId](const QString& deviceId) {
      try {
        guard(deviceId);
      } catch (...) {
        return failedFuture<CommandAuthorizationPtr>(std::current_exception());
      }
      return andThen(firstPermit(workspace, actions, uid, deviceId, shopId),
                     [guard, deviceId](CommandAuthorizationPtr permit) {
                       guard(deviceId);
                       return permit;
                     });
    };
    // Called from the write's worker: the session is asked on its own thread.
    options.syncTrigger = [lifeline, generation, workspace]() -> QFuture<void> {
      auto promise = std::make_shared<QPromise<void>>();
      promise->start();
      QFuture<void> result = promise->future();
      // Held until this function returns, so the session can't finish leaving the lifeline between
      // the null test and the posting of the call.
      std::shared_lock lock(lifeline->mutex);
      if (!lifeline->session) {
        // Without a session there is nothing to sync, which counts as a finished attempt and not
        // as an error.
        promise->finish();
        return result;
      }
      AuthenticatedWorkspaceSession* session = lifeline->session;
      QMetaObject::invokeMethod(
          session,
          [session, promise, generation, workspace] {
            // A failed sync also finishes the promise normally: the writer learns that the attempt
            // is over, not how it went.
            whenFinished(settled(session->syncAfterWrite(generation, workspace)),
                         [promise](const QFuture<void>&) { promise->finish(); });
          },
          Qt::QueuedConnection);
      // When the session is destroyed before it ran the call, the dropped
      // promise ends the attempt as cancelled.
      return result;
    };
  }
  return std::make_shared<SqliteBusinessRepository>(opened.path, local, std::move(options));
}

// Opens the replica and the workspace in local variables and moves them into the session in one go
// at the end. An attempt that fails or is overtaken leaves the members as they were and closes
// what it opened. Being overtaken ends quietly, while real failures are thrown.
QFuture<void> AuthenticatedWorkspaceSession::openWorkspace(std::optional<QString> offlineUid) {
  const std::optional<AuthIdentity> identity = controller_->identity();
  QString uid;
  if (identity) {
    // A signed-in identity takes precedence over the remembered user, even when offlineUid is
    // given.
    uid = identity->uid;
  } else if (offlineUid) {
    uid = *offlineUid;
  } else {
    throw StateError(QStringLiteral("Identity required"));
  }
  // Both generations are taken before the first wait. Comparing them afterwards shows whether the
  // identity or the foreground state moved on in the meantime.
  const std::int64_t identityGeneration = identityGeneration_;
  const std::int64_t foregroundGeneration = foregroundGeneration_;

  co_await settled(pendingCleanup_);
  // settled hides how the cleanup ended, so its failure has to be read from this flag.
  if (cleanupFailed_) throw StateError(QStringLiteral("Retry secure cleanup first"));
  co_await settled(AndroidSyncScheduler::cancelPersistedBackground());
  // A repository that appeared during the waits means that another opening got there first, and
  // this one gives way without an error.
  if (!canCompleteAccess(identityGeneration, foregroundGeneration) || repository_) co_return;
  if (selectedShopId_.isEmpty()) throw StateError(QStringLiteral("Business not selected"));
  // Copied because the selection may change during the waits below, while path, binding check and
  // opened_ must all speak of the same shop.
  const QString shopId = selectedShopId_;

  const QString hash = replicaHash(config_.identity().projectId(), config_.apiBase(), uid, shopId);
  const QString folder = applicationSupportPath_ + QStringLiteral("/cloud-replicas/") + hash;
  const QString path = folder + QStringLiteral("/operational.sqlite");
  // An offline restore never creates a replica.
  if (offlineUid && !QFileInfo::exists(path)) throw StateError(QStringLiteral("Remembered workspace missing"));
  // mkpath also succeeds when the folder already exists, so returning users pass here as well.
  if (!QDir().mkpath(folder)) throw StateError(QStringLiteral("The workspace folder could not be created."));
  if (!canCompleteAccess(identityGeneration, foregroundGeneration)) co_return;

  // From here on, each way out that doesn't adopt the workspace has to close it. The same hash
  // names the folder and identifies the workspace.
  const std::shared_ptr<AuthorizedWorkspace> workspace = openAuthorizedWorkspace_(uid, hash);
  std::shared_ptr<ReplicaConnection> replica;
  std::shared_ptr<SqliteBusinessRepository> repository;
  const OpenedWorkspace opened{uid, shopId, path, identityGeneration};
  bool adopt = false;
  bool bootstrapped = false;
  // C++ allows no co_await inside a catch block, so the exception is kept here and the closing is
  // awaited after it.
  std::exception_ptr failure;
  try {
    repository = makeRepository(opened, workspace, true);
    replica = std::make_shared<ReplicaConnection>(path);
    // The lambda is named to keep it out of the awaited expression; composeRuntime tells why that
    // matters with GCC 12.
    const auto readShop = [](LocalDatabase& database) { return database.metadata(QStringLiteral("shopId")); };
    std::optional<QString> storedShop = co_await replica->run<std::optional<QString>>(readShop);
    if (!storedShop) {
      // A new file: one dashboard load provisions shop, time zone and device id.
      replica.reset();
      co_await repository->loadDashboard();
      // A fresh connection, opened after the load has written the metadata that is read next.
      replica = std::make_shared<ReplicaConnection>(path);
    }
    const auto readBinding = [](LocalDatabase& database) {
      return std::make_pair(metadataText(database, "shopId"), metadataText(database, "timezone"));
    };
    const auto binding = co_await replica->run<std::pair<QString, QString>>(readBinding);
    // An overtaken attempt skips the binding check, so it ends quietly and not with a mismatch
    // error.
    if (canCompleteAccess(identityGeneration, foregroundGeneration) && !repository_) {
      // Both values must match. A file at the right path that names another shop, or the right
      // shop with another time zone, is refused before the session can use it.
      if (binding.first != shopId || binding.second != QLatin1String(kTimeZone)) {
        throw StateError(QStringLiteral("Workspace binding mismatch"));
      }
      if (!config_.isHostedProduction()) bootstrapped = co_await replicaBootstrapIsReady(*replica);
      // Asked once more because the bootstrap check above may have waited. No wait lies between
      // this line and the adoption below, so the answer still holds there.
      adopt = canCompleteAccess(identityGeneration, foregroundGeneration) && !repository_;
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure || !adopt) {
    // Nothing stays half-open.
    replica.reset();
    QFuture<void> closing;
    try {
      closing = workspace->close();
    } catch (...) {
      closing = failedFuture<void>(std::current_exception());
    }
    // A failure to close is dropped, so it can't replace the failure that led here.
    co_await settled(closing);
    if (failure) std::rethrow_exception(failure);
    co_return;
  }
  opened_ = opened;
  workspace_ = workspace;
  repository_ = repository;
  database_ = replica;
  // Matches the writable repository made above. enrollAndRenew compares the role with this flag to
  // decide whether the repository has to be replaced.
  readOnlyRole_ = false;
  maySaveProfile_ = false;
  // Hosted production starts as not ready even with a complete replica: enrollAndRenew opens it
  // for writing once the gate permits.
  setWorkspaceReady(config_.isHostedProduction() ? false : bootstrapped);
  notify();
}

// Registers the device, records fresh evidence, renews the grant, fits the repository to the role,
// composes the runtime and, in hosted production, asks the gate for readiness. Each step relies on
// the one before it. After a wait the attempt stops quietly if the access it began with is gone.
QFuture<void> AuthenticatedWorkspaceSession::enrollAndRenew() {
  if (!workspace_ || !database_) throw StateError(QStringLiteral("Workspace unavailable"));
  const std::int64_t identityGeneration = identityGeneration_;
  const std::int64_t foregroundGeneration = foregroundGeneration_;
  const bool hosted = config_.isHostedProduction();
  const std::shared_ptr<AuthorizedWorkspace> workspace = workspace_;
  const std::shared_ptr<ReplicaConnection> replica = database_;
  const QString uid = opened_.uid;
  const QString shopId = selectedShopId_;
  const auto check = [this, identityGeneration, foregroundGeneration] {
    return canCompleteAccess(identityGeneration, foregroundGeneration);
  };

  std::exception_ptr failure;
  try {
    const QString deviceId = co_await replicaDeviceId(replica);
    // Known before any approval: the approval screen shows it, for the
    // operator to find among the shop's devices.
    if (check()) deviceId_ = deviceId;
    const auto transport =
        std::make_shared<const SyncTransport>(config_.apiBase(), client_, deviceId, shopId, identityTokens());
    if (hosted) {
      // Hosted production binds the device in two stages, before the registration and again once
      // evidence was obtained and recorded.
      co_await bindDevice_(uid, deviceId, HostedDeviceBinding::beforeEnrollment);
      if (!check()) co_return;
    }
    // A device that waits for approval is refused here with 428.
    co_await transport->registerDevice(kDeviceDisplayName);
    if (!check()) co_return;
    const auto endpoint = std::make_shared<OfflineGrantEndpoint>(config_.apiBase(), *controller_, *client_);
    const AuthenticatedAuthorizationEvidence evidence = co_await endpoint->fetchEvidence(deviceId, shopId, uid);
    if (!check()) co_return;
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
    // The role belongs to the workspace that was open at the start, so another one opened
    // meanwhile keeps its own setting.
    if (workspace_ == workspace) maySaveProfile_ = roleSavesPreferences(evidence.role);
    if (policy.offlineActions().isEmpty() || readOnly) {
      // Also removes a grant left from an earlier role that could still write offline.
      co_await workspace->discardCachedGrant();
    } else {
      // With the actions [a, reminder.status], a hosted cashier renews for reminder.status and
      // other roles for a. The branch above has ruled out an empty list, which first() requires.
      const QString action = hosted && evidence.role == kCashier && policy.offlineActions().contains(kReminderStatus)
                                 ? kReminderStatus
                                 : policy.offlineActions().first();
      co_await workspace->renew(action, deviceId, *endpoint);
    }
    if (!check()) {
      // The access ended while the grant was being renewed, so the new grant must not stay in the
      // cache.
      co_await workspace->discardCachedGrant();
      co_return;
    }
    // Acts only on a change. After opening, the flag is false: a role that may write keeps its
    // repository, while a read-only role gets a new one. A later promotion swaps it back.
    if (readOnly != readOnlyRole_ && workspace_ == workspace) {
      // The repository follows the role: screens then open their forms
      // read-only, and any write is refused with the role's sentence.
      readOnlyRole_ = readOnly;
      repository_ = makeRepository(opened_, workspace, !readOnly);
      // A read-only role holds no offline grant, so no expiry may stay scheduled. The scheduling
      // further down is skipped for the same reason.
      if (readOnly) cancelAccessExpiry();
      notify();
    }

    co_await composeRuntime();
    if (!hosted) co_return;
    if (consentStore_) {
      // Taken before the waits: if the user decides anew while the stored consent is being read,
      // the generation differs and the older stored answer doesn't overwrite the new choice.
      const std::int64_t consentGeneration = consentGeneration_;
      // Consent writes still under way must end first, or the store could answer with the value
      // from before them.
      co_await settled(consentWrites_);
      const bool allowed = co_await consentStore_->allows(uid, deviceId);
      if (!check()) co_return;
      deviceId_ = deviceId;
      if (consentGeneration == consentGeneration_) consentGiven_ = allowed;
      notify();
    }
    if (!foreground_) co_return;
    const std::int64_t foregroundNow = foregroundGeneration_;
    // composeRuntime returns without a gate when the session moved on while it was waiting.
    if (!gate_) co_return;
    const std::shared_ptr<const ControlledStagingGate> gate = gate_;
    const bool permitted = co_await gate->permitsCycle(true);
    // An answer that the gate gave for an earlier foreground phase is not used.
    if (!check() || foregroundNow != foregroundGeneration_) co_return;
    if (permitted) {
      if (!readOnly) {
        // Comes before the workspace is marked ready, so writing doesn't open before its end is
        // scheduled.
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
  // The caller gets the original failure in both cases, whether or not the grant was dropped.
  std::rethrow_exception(failure);
}

// Answers whether the service fits this client. Hosted production renews the device binding first
// and lets the configuration judge the capabilities; elsewhere the v2Ready flag decides.
QFuture<bool> AuthenticatedWorkspaceSession::verifiedDeployment(std::int64_t identityGeneration,
                                                                std::shared_ptr<AuthorizedWorkspace> workspace,
                                                                std::shared_ptr<const SyncTransport> transport) {
  if (!currentFor(identityGeneration, workspace)) co_return false;
  const bool hosted = config_.isHostedProduction();
  const QString uid = opened_.uid;
  if (hosted) {
    co_await bindDevice_(uid, transport->deviceId(), HostedDeviceBinding::restore);
    if (!currentFor(identityGeneration, workspace)) co_return false;
  }
  const Json capabilities = co_await transport->capabilities();
  if (!currentFor(identityGeneration, workspace)) co_return false;
  if (!hosted) {
    const auto ready = capabilities.find("v2Ready");
    // A missing flag, or one that isn't the boolean true, such as the text "true", counts as not
    // ready.
    co_return ready != capabilities.end() && *ready == true;
  }
  co_return config_.acceptsHostedDeployment(capabilities, transport->deviceId(), transport->shopId(), uid);
}

// Fetches the membership anew and stores it in the workspace. Three gate checks share its result.
// An inactive membership answers false, while a failed fetch is thrown.
QFuture<bool> AuthenticatedWorkspaceSession::currentEvidence(std::int64_t identityGeneration,
                                                             std::shared_ptr<AuthorizedWorkspace> workspace,
                                                             QString deviceId) {
  const QString uid = opened_.uid;
  const std::optional<AuthIdentity> identity = controller_->identity();
  // The signed-in user must be the one the workspace was opened for; without an identity, as after
  // an offline restore, the answer is false and no request is made.
  if (!currentFor(identityGeneration, workspace) || !identity || identity->uid != uid) co_return false;
  std::exception_ptr failure;
  bool active = false;
  try {
    const auto endpoint = std::make_shared<OfflineGrantEndpoint>(config_.apiBase(), *controller_, *client_);
    const AuthenticatedAuthorizationEvidence evidence = co_await endpoint->fetchEvidence(deviceId, opened_.shopId, uid);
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
  // The token itself isn't used here. Freshness is asked after this wait, and a failed fetch
  // throws instead of answering false.
  co_await controller_->idToken();
  co_return currentFor(identityGeneration, workspace) && controller_->hasFreshIdentity();
}

// Wraps a plain replica check in tests of the session before and after it. The replica is taken by
// value, so it stays alive for the reference that the check works with during the wait.
QFuture<bool> AuthenticatedWorkspaceSession::replicaCheck(std::int64_t identityGeneration,
                                                          std::shared_ptr<AuthorizedWorkspace> workspace,
                                                          std::shared_ptr<ReplicaConnection> replica,
                                                          QFuture<bool> (*check)(ReplicaConnection&)) {
  if (!currentFor(identityGeneration, workspace)) co_return false;
  const bool passed = co_await check(*replica);
  // A check that passed for a workspace that is no longer open counts as failed.
  co_return passed&& currentFor(identityGeneration, workspace);
}

// Builds the gate from its checks, then the runtime on top of it. Repeated calls do nothing once a
// runtime exists, so enrollAndRenew can call it on each pass.
QFuture<void> AuthenticatedWorkspaceSession::composeRuntime() {
  if (runtime_) co_return;
  if (!workspace_ || !database_) throw StateError(QStringLiteral("Workspace unavailable"));
  const std::shared_ptr<AuthorizedWorkspace> workspace = workspace_;
  const std::shared_ptr<ReplicaConnection> replica = database_;
  const std::int64_t generation = identityGeneration_;
  const bool hosted = config_.isHostedProduction();
  const QString deviceId = co_await replicaDeviceId(replica);
  // Another call may have finished its runtime during the wait, so this is tested a second time.
  if (!currentFor(generation, workspace) || runtime_) co_return;
  const auto transport =
      std::make_shared<const SyncTransport>(config_.apiBase(), client_, deviceId, opened_.shopId, identityTokens());

  // The gate's checks can outlive the session. The pointer turns null when the session is
  // destroyed, and the checks that use it then answer false without touching it.
  const QPointer<AuthenticatedWorkspaceSession> self(this);
  const auto isCurrent = [self, generation, workspace] { return self && self->currentFor(generation, workspace); };
  const auto passes = [](bool passed) { return stagingCheck([passed] { return readyFuture(passed); }); };
  // One operation serves several checks, so an evaluation runs it once.
  const StagingCheckOperation deployment = stagingCheck([self, generation, workspace, transport] {
    return self ? self->verifiedDeployment(generation, workspace, transport) : readyFuture(false);
  });
  const StagingCheckOperation evidence = stagingCheck([self, generation, workspace, deviceId] {
    return self ? self->currentEvidence(generation, workspace, deviceId) : readyFuture(false);
  });

  StagingCheckOperations checks;
  // Outside hosted production these three approvals get no operation at all, which matches the
  // empty set from releaseApprovals.
  if (hosted) {
    checks[StagingSyncCheck::ledgerParityApproved] = deployment;
    checks[StagingSyncCheck::correctionPolicyApproved] = passes(true);
    checks[StagingSyncCheck::stockAuthorityPolicyApproved] = passes(true);
  }
  checks[StagingSyncCheck::freshIdentity] = stagingCheck(
      [self, generation, workspace] { return self ? self->freshIdentity(generation, workspace) : readyFuture(false); });
  // One fetch of the evidence answers the membership, the device and the authorization check
  // together.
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
  // Reads the members at each evaluation, so withdrawn consent or a move to the background counts
  // at the next one without a new gate.
  checks[StagingSyncCheck::explicitOperatorConsent] =
      stagingCheck([self] { return readyFuture(self && self->consentGiven_ && self->foreground_); });

  const auto gate = std::make_shared<const ControlledStagingGate>(
      SyncActivation::controlledStaging, isCurrent, [self] { return self && self->consentGiven_; }, std::move(checks));
  // Named, not braced into the awaited call: GCC 12 destroys a lambda or
  // aggregate temporary of a co_await operand twice.
  const ProductionSyncRuntime::Workspace runtimeWorkspace{workspace, opened_.shopId};
  const std::shared_ptr<ProductionSyncRuntime> runtime = co_await ProductionSyncRuntime::create(
      runtimeWorkspace, config_.apiBase(), client_, replica, gate, identityTokens());
  // Creating the runtime waited too. If the session moved on or another runtime was set, this one
  // is stopped before it is let go.
  if (!currentFor(generation, workspace) || runtime_) {
    co_await runtime->stop();
    co_return;
  }
  // Both members are set without a wait in between, so no other step on this thread sees a gate
  // without its runtime.
  gate_ = gate;
  runtime_ = runtime;
}

QFuture<CommandAuthorizationPtr> AuthenticatedWorkspaceSession::offlinePermit(
    std::shared_ptr<AuthorizedWorkspace> workspace, QString deviceId) {
  // Tries the offline actions in the configured order and gives the first permit, or actionDenied
  // when none is allowed.
  return firstPermit(std::move(workspace), config_.offlinePolicy().offlineActions(), opened_.uid, std::move(deviceId),
                     selectedShopId_);
}

// Loads a single page of the initial ledger per call and needs the gate that composeRuntime sets.
// It returns quietly when consent, a check or the current access is missing, so returning doesn't
// prove that a page was loaded.
QFuture<void> AuthenticatedWorkspaceSession::bootstrapPage() {
  if (!gate_) throw StateError(QStringLiteral("Enroll first"));
  const std::int64_t identityGeneration = identityGeneration_;
  const std::int64_t foregroundGeneration = foregroundGeneration_;
  const std::shared_ptr<const ControlledStagingGate> gate = gate_;
  const std::shared_ptr<AuthorizedWorkspace> workspace = workspace_;
  const std::shared_ptr<ReplicaConnection> replica = database_;
  const auto generationsHold = [this, identityGeneration, foregroundGeneration] {
    return current(identityGeneration) && foregroundGeneration == foregroundGeneration_;
  };

  const StagingInspection inspection = co_await gate->inspect();
  // Kept even if the app changed its foreground state meanwhile, since pendingDeploymentApprovals
  // reads it. After a change of identity it would describe the wrong user and is dropped.
  if (identityGeneration == identityGeneration_) gateInspection_ = inspection;
  if (!generationsHold() || !consentGiven_ || !workspace || !replica) co_return;
  for (const auto& [check, passed] : inspection) {
    // bootstrapReady may fail here because loading pages is what brings it about. A failed
    // registeredDevice, in contrast, stops the page before any request for it.
    if (!passed && check != StagingSyncCheck::bootstrapReady) co_return;
  }
  const QString deviceId = co_await replicaDeviceId(replica);
  if (!generationsHold()) co_return;
  // Page requests go through a client that is given the gate and the workspace, not through the
  // plain client_ that enrolment uses.
  const auto pageClient = std::make_shared<StagingSyncHttpClient>(client_, gate, workspace, true);
  const auto transport =
      std::make_shared<const SyncTransport>(config_.apiBase(), pageClient, deviceId, opened_.shopId, identityTokens());
  const std::shared_ptr<LedgerBootstrap> bootstrap = LedgerBootstrap::create(replica, transport);
  const BootstrapProgress progress = co_await bootstrap->runPage();
  if (!generationsHold()) co_return;
  // Scheduled on the last page only, and before the workspace turns ready. A read-only role has no
  // grant that could expire.
  if (config_.isHostedProduction() && progress.done && !readOnlyRole_) {
    co_await scheduleAccessExpiry(workspace, deviceId);
    if (!generationsHold()) co_return;
  }
  // When three pages are needed, the first two calls leave the workspace not ready and the third
  // makes it ready.
  setWorkspaceReady(progress.done);
  notify();
}

}  // namespace carvelo
