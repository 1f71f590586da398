// Opening the workspace of the signed-in workspace session: the user's
// replica of the business and its repository.
#include "app/session/authenticated_workspace_session.h"

#include "app/session/hosted_session_writes.h"
#include "app/session/release_approvals.h"
#include "core/async/future_coroutine.h"
#include "core/async/futures.h"
#include "core/async/settled_futures.h"
#include "core/support/errors.h"
#include "core/support/json.h"
#include "data/hosted/firebase_session_controller.h"
#include "data/hosted/offline_grant_policy.h"
#include "data/local/local_database.h"
#include "data/local/local_workspace.h"
#include "data/local/sqlite_business_repository.h"
#include "data/sync/background_sync_bridges.h"
#include "data/sync/ledger_v2_translator_impl.h"
#include "data/sync/replica_connection.h"
#include "data/sync/replica_readiness.h"
#include "data/sync/sqlite_replica_registry.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include <functional>
#include <mutex>
#include <utility>

namespace carvelo {

namespace {

// The folder name of one user's replica of one business: no raw user or
// shop id appears in the path.
QString replicaHash(const QString& projectId, const QUrl& apiBase, const QString& uid, const QString& shopId) {
  // The JSON array keeps the borders between the four parts: "ab", "c" and "a", "bc" hash
  // differently, which plain joining would not ensure. SHA-256 in hex gives 64 characters that are
  // valid in a folder name. Changing a part, their order or the encoding leads to another folder,
  // and existing replicas would no longer be found.
  const Json key = Json::array({toStd(projectId), toStd(apiBase.toString()), toStd(uid), toStd(shopId)});
  const std::string text = key.dump();
  return QString::fromLatin1(
      QCryptographicHash::hash(QByteArray(text.data(), static_cast<qsizetype>(text.size())), QCryptographicHash::Sha256)
          .toHex());
}

// A missing key reads as an empty string. For shopId this then fails the binding comparison in
// openWorkspace, where the selected id is known not to be empty.
QString metadataText(LocalDatabase& database, const char* key) {
  return database.metadata(QString::fromLatin1(key)).value_or(QString());
}

}  // namespace

// HostedSessionWrites is handed this shared lifeline instead of the session itself, so it can
// outlive the session and still find out that the session has gone.
AuthenticatedWorkspaceSession::LifelineHolder::LifelineHolder(AuthenticatedWorkspaceSession* session)
    : lifeline(std::make_shared<SessionLifeline>()) {
  lifeline->session = session;
}

AuthenticatedWorkspaceSession::LifelineHolder::~LifelineHolder() {
  // The destructor waits for whoever holds the mutex, and anyone who locks it later finds a null
  // session. This works only if users keep the mutex locked for as long as they use the pointer.
  std::unique_lock lock(lifeline->mutex);
  lifeline->session = nullptr;
}

std::shared_ptr<IdentityTokenProvider> AuthenticatedWorkspaceSession::identityTokens() const {
  // The aliasing constructor shares ownership with controller_, so the controller lives for as
  // long as the returned provider is held.
  return std::shared_ptr<IdentityTokenProvider>(controller_, controller_.get());
}

bool AuthenticatedWorkspaceSession::currentFor(std::int64_t identityGeneration,
                                               const std::shared_ptr<AuthorizedWorkspace>& workspace) const {
  // A null workspace does not count as current, even while workspace_ is null as well.
  return current(identityGeneration) && workspace && workspace_ == workspace;
}

// Outside hosted production nothing is provided, so pendingDeploymentApprovals lists every entry.
QSet<StagingSyncCheck> AuthenticatedWorkspaceSession::releaseApprovals() const {
  if (!config_.isHostedProduction()) return {};
  return {StagingSyncCheck::ledgerParityApproved, StagingSyncCheck::correctionPolicyApproved,
          StagingSyncCheck::stockAuthorityPolicyApproved};
}

QStringList AuthenticatedWorkspaceSession::pendingDeploymentApprovals() const {
  const QSet<StagingSyncCheck> provided = releaseApprovals();
  QStringList pending;
  for (const ReleaseApproval& approval : kReleaseApprovals) {
    // An approval is pending when it is not provided or when the last inspection found it false. A
    // check with no inspection result is not held against it, so after gateInspection_ is cleared
    // only the provided set decides.
    const auto inspected = gateInspection_.find(approval.check);
    const bool failed = inspected != gateInspection_.end() && !inspected->second;
    if (!provided.contains(approval.check) || failed) pending.append(QString::fromLatin1(approval.text));
  }
  return pending;
}

QFuture<QString> AuthenticatedWorkspaceSession::replicaDeviceId(std::shared_ptr<ReplicaConnection> replica) {
  return replica->run<QString>([](LocalDatabase& database) {
    const std::optional<QString> deviceId = database.metadata(QStringLiteral("deviceId"));
    if (!deviceId) throw StateError(QStringLiteral("Workspace device identity is missing."));
    return *deviceId;
  });
}

std::shared_ptr<SqliteBusinessRepository> AuthenticatedWorkspaceSession::makeRepository(
    const OpenedWorkspace& opened, const std::shared_ptr<AuthorizedWorkspace>& workspace, bool writable) const {
  LocalWorkspace local;
  local.shopId = opened.shopId;
  local.actorId = opened.uid;
  local.timeZone = QString::fromLatin1(kTimeZone);
  // Both branches below use the same viewer role. They differ in the authorized workspace, which
  // only the writable repository receives.
  local.role = LocalRole::viewer;
  SqliteRepositoryOptions options;
  options.replicaRegistry = sqliteReplicaRegistryFactory();
  options.translator = ledgerV2Translator();
  // Without an authorized workspace the viewer role refuses every write
  // with its own sentence: a role that may not write offline reads only.
  if (!writable) return std::make_shared<SqliteBusinessRepository>(opened.path, local, std::move(options));
  options.authorizedWorkspace = workspace;
  if (config_.isHostedProduction()) {
    // The generation comes from the start of the opening, not from the present moment. If the
    // identity changes in between, the number given here no longer matches the session's.
    options.hostedSession = std::make_shared<const HostedSessionWrites>(
        lifeline_.lifeline, opened.identityGeneration, workspace, config_.offlinePolicy().offlineActions(), opened.uid,
        opened.shopId);
  }
  return std::make_shared<SqliteBusinessRepository>(opened.path, local, std::move(options));
}

// The workspace is built in local variables first and put into the session only at the end. Being
// overtaken by another identity, a move to the background or a repository opened elsewhere is not
// an error and returns quietly; real failures are thrown.
QFuture<void> AuthenticatedWorkspaceSession::openWorkspace(std::optional<QString> offlineUid) {
  const std::optional<AuthIdentity> identity = controller_->identity();
  QString uid;
  // The signed-in identity wins over offlineUid. Passing offlineUid still has an effect in that
  // case, because the replica file must then exist already.
  if (identity) {
    uid = identity->uid;
  } else if (offlineUid) {
    uid = *offlineUid;
  } else {
    throw StateError(QStringLiteral("Identity required"));
  }
  const std::int64_t identityGeneration = identityGeneration_;
  const std::int64_t foregroundGeneration = foregroundGeneration_;

  // The clean-up after an identity change holds the old database until it ends, so a new opening
  // has to wait for it. Whether it succeeded is read from cleanupFailed_.
  co_await settled(pendingCleanup_);
  if (cleanupFailed_) throw StateError(QStringLiteral("Retry secure cleanup first"));
  co_await settled(AndroidSyncScheduler::cancelPersistedBackground());
  if (!canCompleteAccess(identityGeneration, foregroundGeneration) || repository_) co_return;
  if (selectedShopId_.isEmpty()) throw StateError(QStringLiteral("Business not selected"));
  // A copy, because identityChanged can clear selectedShopId_ during the waits that follow.
  const QString shopId = selectedShopId_;

  const QString hash = replicaHash(config_.identity().projectId(), config_.apiBase(), uid, shopId);
  const QString folder = applicationSupportPath_ + QStringLiteral("/cloud-replicas/") + hash;
  const QString path = folder + QStringLiteral("/operational.sqlite");
  // An offline restore never creates a replica.
  if (offlineUid && !QFileInfo::exists(path)) throw StateError(QStringLiteral("Remembered workspace missing"));
  if (!QDir().mkpath(folder)) throw StateError(QStringLiteral("The workspace folder could not be created."));
  if (!canCompleteAccess(identityGeneration, foregroundGeneration)) co_return;

  // From here on the authorized workspace is open. Each way out that does not adopt it has to pass
  // through the close below, which is why the following steps sit inside the try block.
  const std::shared_ptr<AuthorizedWorkspace> workspace = openAuthorizedWorkspace_(uid, hash);
  std::shared_ptr<ReplicaConnection> replica;
  std::shared_ptr<SqliteBusinessRepository> repository;
  const OpenedWorkspace opened{uid, shopId, path, identityGeneration};
  bool adopt = false;
  bool bootstrapped = false;
  std::exception_ptr failure;
  try {
    repository = makeRepository(opened, workspace, true);
    replica = std::make_shared<ReplicaConnection>(path);
    const std::function<std::optional<QString>(LocalDatabase&)> readShop = [](LocalDatabase& database) {
      return database.metadata(QStringLiteral("shopId"));
    };
    std::optional<QString> storedShop = co_await replica->run<std::optional<QString>>(readShop);
    if (!storedShop) {
      // A new file: one dashboard load provisions shop, time zone and device id.
      replica.reset();
      co_await repository->loadDashboard();
      // The earlier connection was given up before the repository provisioned the same file. This
      // new one starts from the provisioned state.
      replica = std::make_shared<ReplicaConnection>(path);
    }
    const std::function<std::pair<QString, QString>(LocalDatabase&)> readBinding = [](LocalDatabase& database) {
      return std::make_pair(metadataText(database, "shopId"), metadataText(database, "timezone"));
    };
    const auto binding = co_await replica->run<std::pair<QString, QString>>(readBinding);
    if (canCompleteAccess(identityGeneration, foregroundGeneration) && !repository_) {
      // Even a file provisioned just now has to carry the expected shop and time zone. A mismatch
      // throws before the repository reaches the session, so data of another business is not shown
      // under this one.
      if (binding.first != shopId || binding.second != QLatin1String(kTimeZone)) {
        throw StateError(QStringLiteral("Workspace binding mismatch"));
      }
      if (!config_.isHostedProduction()) bootstrapped = co_await replicaBootstrapIsReady(*replica);
      // Asked again because the bootstrap check above is a wait, during which the session can move
      // on.
      adopt = canCompleteAccess(identityGeneration, foregroundGeneration) && !repository_;
    }
  } catch (...) {
    // C++ does not allow co_await inside a catch handler, so the exception is kept and the
    // workspace is closed after the block.
    failure = std::current_exception();
  }
  if (failure || !adopt) {
    // Nothing stays half-open.
    replica.reset();
    QFuture<void> closing;
    // close can throw directly or return a failed future. Both are turned into a future, so there
    // is one thing to wait for.
    try {
      closing = workspace->close();
    } catch (...) {
      closing = failedFuture<void>(std::current_exception());
    }
    co_await settled(closing);
    if (failure) std::rethrow_exception(failure);
    co_return;
  }
  // On the successful path there is no wait between the last check and these assignments, so that
  // check still holds and the fields change together.
  opened_ = opened;
  workspace_ = workspace;
  repository_ = repository;
  database_ = replica;
  replay_.reset();
  readOnlyRole_ = false;
  maySaveProfile_ = false;
  // In hosted production an opened workspace is not yet ready. restoreOfflineSteps, for example,
  // reports it ready only after the device is bound and the expiry timer is set.
  setWorkspaceReady(config_.isHostedProduction() ? false : bootstrapped);
  notify();
}

}  // namespace carvelo
