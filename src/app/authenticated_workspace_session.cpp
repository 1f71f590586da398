/*
 * Takes a user from sign-in to an open, authorized workspace and closes it again when the
 * identity, the grant or the service says so. connectCustomer runs one flow at a time through
 * sign-in, business, workspace, enrolment, bootstrap and onboarding; a failure goes to
 * accessFailed, which may fall back to restoreOffline. Work that must not overlap goes through
 * action(), which drops a job while another runs and leaves failures in lastError_. Coroutines
 * capture identityGeneration_ before they wait and compare it afterwards, so results that belong
 * to an earlier user are dropped. Outside hosted production, hiding the app also ends a flow.
 */
#include "app/authenticated_workspace_session.h"

#include "app/build_config.h"
#include "core/async/future_coroutine.h"
#include "core/async/futures.h"
#include "core/records/preference_keys.h"
#include "core/support/errors.h"
#include "data/auth/offline_grant_exception.h"
#include "data/hosted/auth_failure.h"
#include "data/hosted/firebase_session_controller.h"
#include "data/hosted/hosted_addresses.h"
#include "data/hosted/hosted_sync_consent_store.h"
#include "data/hosted/http_client.h"
#include "data/hosted/offline_grant_policy.h"
#include "data/hosted/sync_http_exception.h"
#include "data/local/local_database.h"
#include "data/local/sqlite.h"
#include "data/local/sqlite_business_repository.h"
#include "data/outbox_summary.h"
#include "data/sync/background_sync_bridges.h"
#include "data/sync/controlled_staging_gate.h"
#include "data/sync/production_sync_runtime.h"
#include "data/sync/replica_connection.h"
#include "data/sync/replica_readiness.h"

#include <QDateTime>
#include <QPromise>
#include <QStringList>

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

namespace carvelo {

namespace {

// Limits one flow's paging. When the last allowed page still moved the cursor, runBootstrapPages
// sets bootstrapCapped_ and connectCustomer starts another flow.
constexpr int kBootstrapPagesPerFlow = 100;
// Enough for the last few access checks.
constexpr qsizetype kSupportDetailLines = 40;

// Offline restoration needs all three of these, and the trace of a pending hosted workspace names
// the ones that are missing.
const std::array<StagingSyncCheck, 3> kReleaseApprovalChecks = {
    StagingSyncCheck::ledgerParityApproved,
    StagingSyncCheck::correctionPolicyApproved,
    StagingSyncCheck::stockAuthorityPolicyApproved,
};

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

QString authFailureName(AuthFailure failure) {
  switch (failure) {
    case AuthFailure::invalidCredentials:
      return QStringLiteral("invalidCredentials");
    case AuthFailure::accountNotFound:
      return QStringLiteral("accountNotFound");
    case AuthFailure::sessionExpired:
      return QStringLiteral("sessionExpired");
    case AuthFailure::configuration:
      return QStringLiteral("configuration");
    case AuthFailure::throttled:
      return QStringLiteral("throttled");
    case AuthFailure::network:
      return QStringLiteral("network");
    case AuthFailure::unavailable:
      return QStringLiteral("unavailable");
    case AuthFailure::invalidResponse:
      return QStringLiteral("invalidResponse");
    case AuthFailure::secureStorage:
      return QStringLiteral("secureStorage");
    case AuthFailure::signedOut:
      return QStringLiteral("signedOut");
    case AuthFailure::cancelled:
      return QStringLiteral("cancelled");
  }
  return {};
}

// The outcome part of a trace line.
QString outcomeText(const std::exception_ptr& failure) {
  if (!failure) return QStringLiteral("ok");
  // Catch clauses are tried from the top, so a type that derives from another one listed here has
  // to stay ahead of its base. Most branches give only a type or code name; an authentication
  // failure adds its detail, so a network failure with detail "x" reads "network (x)".
  try {
    std::rethrow_exception(failure);
  } catch (const SyncHttpException& refusal) {
    return QStringLiteral("HTTP %1").arg(refusal.status());
  } catch (const AuthException& error) {
    const QString name = authFailureName(error.failure());
    return error.detail().isEmpty() ? name : name + QStringLiteral(" (") + error.detail() + QLatin1Char(')');
  } catch (const OfflineGrantException& denial) {
    return QStringLiteral("offline grant: ") + denial.code();
  } catch (const HttpTimeoutException&) {
    return QStringLiteral("HttpTimeoutException");
  } catch (const HttpCertificateException& refusal) {
    return QStringLiteral("HttpTransportException (") + refusal.message() + QLatin1Char(')');
  } catch (const HttpTransportException&) {
    return QStringLiteral("HttpTransportException");
  } catch (const HttpBodyTooLargeException&) {
    return QStringLiteral("HttpBodyTooLargeException");
  } catch (const SyncResponseTooLargeException&) {
    return QStringLiteral("SyncResponseTooLargeException");
  } catch (const ArgumentError&) {
    return QStringLiteral("ArgumentError");
  } catch (const StateError&) {
    return QStringLiteral("StateError");
  } catch (const FormatError&) {
    return QStringLiteral("FormatError");
  } catch (const TypeError&) {
    return QStringLiteral("TypeError");
  } catch (const sqlite::SqliteError&) {
    return QStringLiteral("SqliteError");
  } catch (...) {
    return QStringLiteral("Error");
  }
}

// False for a null failure and for one that is not a SyncHttpException, so callers can pass
// lastError_ without checking it first.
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
  // Holds the password only until accessSteps takes it out for the sign-in call.
  ConnectOptions options;
  // The value when the flow began. Hiding the app raises the member, so a flow outside hosted
  // production notices a hide even if the app is back in front by the time it looks.
  std::int64_t foregroundGeneration = 0;
  // Captured once an identity is present.
  std::optional<std::int64_t> identityGeneration;
  // Lets accessFailed tell a failure of this user's flow from one that arrives after the user has
  // changed.
  std::optional<QString> uid;
};

// Without a directory the shop is fixed by the build and must pass isSafeShopId, or construction
// fails with ArgumentError. With one, selectedShopId_ stays empty until resolveBusiness,
// selectBusiness or an offline restoration fills it. The two chained futures start out finished,
// so the first consent write and the first clean-up have nothing to wait for.
AuthenticatedWorkspaceSession::AuthenticatedWorkspaceSession(
    std::shared_ptr<BusinessDirectory> directory, std::shared_ptr<HttpClient> client,
    AuthenticatedWorkspaceConfig config, OpenAuthorizedWorkspace openAuthorizedWorkspace, TraceSink traceSink,
    std::shared_ptr<FirebaseSessionController> controller, ReadRememberedUser readRememberedUser,
    QString applicationSupportPath, std::shared_ptr<HostedSyncConsentStore> consentStore, BindDevice bindDevice,
    WriteRememberedUser writeRememberedUser)
    : directory_(std::move(directory)),
      client_(std::move(client)),
      config_(std::move(config)),
      openAuthorizedWorkspace_(std::move(openAuthorizedWorkspace)),
      traceSink_(std::move(traceSink)),
      controller_(std::move(controller)),
      readRememberedUser_(std::move(readRememberedUser)),
      applicationSupportPath_(std::move(applicationSupportPath)),
      consentStore_(std::move(consentStore)),
      bindDevice_(std::move(bindDevice)),
      writeRememberedUser_(std::move(writeRememberedUser)),
      consentWrites_(succeededFuture()),
      pendingCleanup_(succeededFuture()) {
  if (!directory_) {
    const QString shopId = QStringLiteral(CARVELO_BUILD_SHOP_ID);
    if (!isSafeShopId(shopId)) throw ArgumentError(QStringLiteral("Configure a safe CARVELO_SHOP_ID."));
    selectedShopId_ = shopId;
  }
  // Recorded before the signal is connected, so a first change signal that reports the same user
  // is not taken for a new identity.
  knownUid_ = currentUid();
  publishWriteState();
  connect(controller_.get(), &FirebaseSessionController::changed, this, [this] { identityChanged(); });
}

AuthenticatedWorkspaceSession::~AuthenticatedWorkspaceSession() {
  // Cut first: QObject would break the connection only in its own destructor, after this class's
  // members are gone, and until then a signal could still run identityChanged on them.
  disconnect(controller_.get(), nullptr, this, nullptr);
  cancelAccessExpiry();
  // Nothing may authorize a write through this session any more.
  writeState_.store(std::make_shared<const HostedWriteState>(HostedWriteState{false, false, -1, nullptr}));
  if (runtime_) runtime_->stop();
}

// ---- State shown to readers

std::shared_ptr<DemoRepository> AuthenticatedWorkspaceSession::repository() const { return repository_; }

// A role without offline actions gets a repository without authorization,
// which refuses every write with the role's sentence.
bool AuthenticatedWorkspaceSession::acceptsWrites() const {
  return repository_ != nullptr && repository_->acceptsWrites();
}

// Without a store, consent is a flag in memory and can be set at any time. With one, this tests
// the same things setConsent throws on: a user, a device id and the foreground.
bool AuthenticatedWorkspaceSession::canSetConsent() const {
  if (!consentStore_) return true;
  if (!deviceId_ || !controller_->identity()) return false;
  return foreground_;
}

std::optional<QString> AuthenticatedWorkspaceSession::workspaceShopId() const {
  // identityChanged drops workspace_ but leaves opened_ as it was, so workspace_ decides whether
  // the stored shop id still counts.
  if (!workspace_) return std::nullopt;
  return opened_.shopId;
}

// The write state goes out before the signal, so a watcher that reacts to it finds the new state
// already published.
void AuthenticatedWorkspaceSession::notify() {
  publishWriteState();
  emit changed();
}

// Stores a new constant snapshot instead of changing the old one, so a reader that has loaded one
// sees four fields that belong together. It has to run after a change to readiness, foreground,
// identity generation or workspace.
void AuthenticatedWorkspaceSession::publishWriteState() {
  writeState_.store(std::make_shared<const HostedWriteState>(
      HostedWriteState{workspaceReady_, foreground_, identityGeneration_, workspace_}));
}

// Publishes the write state but emits no signal; a caller that wants screens to follow must also
// call notify().
void AuthenticatedWorkspaceSession::setWorkspaceReady(bool ready) {
  if (workspaceReady_ == ready) return;
  workspaceReady_ = ready;
  publishWriteState();
}

std::optional<QString> AuthenticatedWorkspaceSession::currentUid() const {
  const std::optional<AuthIdentity> identity = controller_->identity();
  if (!identity) return std::nullopt;
  return identity->uid;
}

// For work that must stop both when the user changes and when the app leaves the foreground.
bool AuthenticatedWorkspaceSession::current(std::int64_t identityGeneration) const {
  return identityGeneration == identityGeneration_ && foreground_;
}

// Hosted production lets access complete in the background; elsewhere it must be the same stretch
// in the foreground. With generation 3 captured, one hide makes it 4, so the result is false even
// after the app has returned.
bool AuthenticatedWorkspaceSession::canCompleteAccess(std::int64_t identityGeneration,
                                                      std::int64_t foregroundGeneration) const {
  if (identityGeneration != identityGeneration_) return false;
  if (config_.isHostedProduction()) return true;
  return foreground_ && foregroundGeneration == foregroundGeneration_;
}

// Blocks the caller until the replica has answered, and counts a failed check as not ready. Only a
// positive answer is remembered, through a weak pointer, so another database is checked afresh and
// the memory keeps no database open.
bool AuthenticatedWorkspaceSession::bootstrapReadyNow() const {
  if (!database_) return false;
  if (knownBootstrapped_.lock() == database_) return true;
  bool ready = false;
  try {
    ready = awaitResult(replicaBootstrapIsReady(*database_));
  } catch (...) {
    return false;
  }
  if (ready) knownBootstrapped_ = database_;
  return ready;
}

// The waiting form of bootstrapReadyNow. It passes a failed check on to the caller, and it holds
// the database itself, because identityChanged may drop database_ during the wait; the answer is
// then remembered for the database that was asked.
QFuture<bool> AuthenticatedWorkspaceSession::bootstrapReadyLater() {
  const std::shared_ptr<ReplicaConnection> database = database_;
  if (!database) co_return false;
  if (knownBootstrapped_.lock() == database) co_return true;
  const bool ready = co_await replicaBootstrapIsReady(*database);
  if (ready) knownBootstrapped_ = database;
  co_return ready;
}

// Gives 0 when the checkpoint row does not exist yet. runBootstrapPages reads it before and after
// a page to see whether the page made progress.
QFuture<std::int64_t> AuthenticatedWorkspaceSession::checkpointCursor() {
  const std::shared_ptr<ReplicaConnection> database = database_;
  if (!database) throw StateError(QStringLiteral("Workspace unavailable"));
  const QFuture<std::int64_t> read = database->run<std::int64_t>([](LocalDatabase& replica) -> std::int64_t {
    sqlite::Statement cursor = replica.connection().prepare("SELECT cursor FROM sync_checkpoint WHERE id=1");
    return cursor.step() ? cursor.columnInt64(0) : 0;
  });
  co_return co_await read;
}

// Reads the id the open replica stores about itself, which is there even while deviceId_ is unset;
// nothing without an open replica.
QFuture<std::optional<QString>> AuthenticatedWorkspaceSession::openReplicaDeviceId() {
  const std::shared_ptr<ReplicaConnection> database = database_;
  if (!database) co_return std::nullopt;
  const QFuture<std::optional<QString>> deviceId = database->run<std::optional<QString>>(
      [](LocalDatabase& replica) { return replica.metadata(QStringLiteral("deviceId")); });
  co_return co_await deviceId;
}

// ---- Failures

bool AuthenticatedWorkspaceSession::temporarilyUnavailable(const std::exception_ptr& failure) {
  if (!failure) return false;
  try {
    std::rethrow_exception(failure);
  } catch (const HttpFailure&) {
    return true;
  } catch (const SyncHttpException& refusal) {
    // A status of 500 or more may pass, so offline access can be tried; a 4xx is the service's
    // answer and does not open that way.
    return refusal.status() >= 500;
  } catch (const AuthException& error) {
    return error.failure() == AuthFailure::network || error.failure() == AuthFailure::unavailable;
  } catch (...) {
    return false;
  }
}

// The failure must not be null, since rethrowing a null pointer is undefined; both callers have
// one in hand.
CustomerAccess AuthenticatedWorkspaceSession::classifyAccessFailure(const std::exception_ptr& failure) const {
  try {
    std::rethrow_exception(failure);
  } catch (const OfflineGrantException& denial) {
    if (denial.code() == QLatin1String("futureIssued") || denial.code() == QLatin1String("clockRollback")) {
      return CustomerAccess::deviceTimeInvalid;
    }
    return CustomerAccess::workspaceUnavailable;
  } catch (const SyncHttpException& refusal) {
    if (refusal.status() == 428) return CustomerAccess::waitingForApproval;
    // Tested before the plain 403 below, which would otherwise report a business that is waiting
    // for approval as denied.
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

// ---- Tracing

void AuthenticatedWorkspaceSession::trace(const QString& line) { record(line); }

// A null failure means success: "open workspace" without one is recorded as "open workspace: ok".
void AuthenticatedWorkspaceSession::traceOutcome(const QString& label, const std::exception_ptr& failure) {
  record(label + QStringLiteral(": ") + outcomeText(failure));
}

// The kept line starts with the UTC time; the sink receives the text without it. With 40 lines
// kept, the next makes 41 and the oldest is removed.
void AuthenticatedWorkspaceSession::record(const QString& line) {
  supportDetails_.append(QDateTime::currentDateTimeUtc().toString(Qt::ISODate) + QLatin1Char(' ') + line);
  if (supportDetails_.size() > kSupportDetailLines) supportDetails_.removeFirst();
  if (traceSink_) traceSink_(line);
}

// ---- The online access flow

QFuture<void> AuthenticatedWorkspaceSession::connectCustomer(ConnectOptions options) {
  // A call during a running flow returns at once and its options are dropped; it does not join
  // that flow. A caller that needs the outcome waits on connecting_, as resumeCustomerAccess does.
  if (connecting_ || !foreground_) co_return;
  auto done = std::make_shared<QPromise<void>>();
  done->start();
  connecting_ = done->future();
  bootstrapCapped_ = false;
  try {
    co_await runAccessFlow(std::move(options));
  } catch (...) {
    // Every failure of a flow already ended in an access state.
  }
  // Cleared before the promise finishes, so whoever wakes up on it finds no flow running and can
  // start the next one.
  connecting_.reset();
  done->finish();
  notify();
  // A new replica still filling at the page cap goes on at once, as "Try
  // again" would, instead of waiting for the user to press it.
  if (std::exchange(bootstrapCapped_, false) && foreground_ && !workspaceReady_) connectCustomer();
}

QFuture<void> AuthenticatedWorkspaceSession::runAccessFlow(ConnectOptions options) {
  auto flow = std::make_shared<AccessFlow>();
  flow->options = std::move(options);
  flow->foregroundGeneration = foregroundGeneration_;
  // A refresh leaves a ready hosted workspace usable while it is checked again; any other hosted
  // flow closes it until the steps have passed.
  if (config_.isHostedProduction() && !flow->options.refreshing) setWorkspaceReady(false);
  // An approval check or a refresh keeps the access state that is on show instead of replacing it
  // with checking.
  if (!flow->options.checkingApproval && !flow->options.refreshing) access_ = CustomerAccess::checking;
  notify();

  // A coroutine may not wait inside a catch handler, so the failure is carried out of it and
  // handled below.
  std::exception_ptr failure;
  try {
    co_await accessSteps(flow);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) co_await accessFailed(flow, failure);
  // An approval check left the old state standing, such as waitingForApproval; once the workspace
  // is ready, that state no longer holds.
  if (flow->options.checkingApproval && workspaceReady_) access_ = CustomerAccess::checking;
}

// Ends in one of three ways: a ready workspace, a quiet return after setting access_ or noticing
// that the flow is out of date, or an exception that accessFailed turns into a state. The flow is
// shared so that accessFailed can read what was filled in before the failure.
QFuture<void> AuthenticatedWorkspaceSession::accessSteps(std::shared_ptr<AccessFlow> flow) {
  const bool hosted = config_.isHostedProduction();
  const std::int64_t foregroundGeneration = flow->foregroundGeneration;
  auto foregroundHolds = [this, foregroundGeneration] {
    return foreground_ && foregroundGeneration_ == foregroundGeneration;
  };

  // Sign-in.
  if (flow->options.email) {
    // The remembered user is cleared before the new sign-in, so a failed attempt does not leave
    // the previous user available for offline opening.
    const QFuture<void> forgotten = startedOrFailed([this] { return writeRememberedUser_(std::nullopt); });
    co_await forgotten;
    if (!hosted && !foregroundHolds()) co_return;
    // Takes the password out of the shared flow before waiting, so the flow no longer carries it
    // through the later steps.
    const QString password = std::exchange(flow->options.password, QString());
    co_await controller_->signIn(*flow->options.email, password, flow->options.remember);
  } else if (!controller_->identity()) {
    co_await restore();
  }
  if (!hosted && !foregroundHolds()) co_return;

  const std::optional<QString> uid = currentUid();
  if (!uid) {
    // No identity and no recorded error means that nobody is signed in; with an error, the
    // restoration itself failed.
    const std::optional<AuthException> recorded = controller_->lastError();
    const std::exception_ptr failure = recorded ? std::make_exception_ptr(*recorded) : nullptr;
    if (failure) {
      traceOutcome(QStringLiteral("firebase restoration"), failure);
    } else {
      trace(QStringLiteral("firebase restoration: sign-in required"));
    }
    // Offline opening is tried only for a failure that may pass, and not when the user has just
    // entered an address and password.
    if (failure && temporarilyUnavailable(failure) && !flow->options.email) {
      const bool restored = co_await restoreOffline();
      if (restored) co_return;
      // restoreOffline also gives false when the app is hidden, which is no reason to close a
      // hosted workspace that was ready.
      if (hosted && !foreground_ && workspaceReady_) co_return;
    }
    setWorkspaceReady(false);
    access_ = failure ? classifyAccessFailure(failure) : CustomerAccess::login;
    co_return;
  }

  flow->uid = uid;
  // Captured only now: signing in as a different user raises the counter, and a value taken
  // earlier would make the flow mistake its own sign-in for a change of user.
  flow->identityGeneration = identityGeneration_;
  const std::int64_t identityGeneration = identityGeneration_;
  auto identityMoved = [this, identityGeneration] { return identityGeneration_ != identityGeneration; };
  auto sameUser = [this, uid] { return currentUid() == uid; };
  traceOutcome(QStringLiteral("firebase identity"));

  // Business.
  if (!foreground_) co_return;
  // identityChanged clears the selection for a new user, so this runs once per user and a later
  // flow keeps the chosen shop.
  if (directory_ && selectedShopId_.isEmpty()) {
    const bool selected = co_await resolveBusiness(*uid);
    traceOutcome(QStringLiteral("business discovery"));
    if (!selected || identityMoved() || (!hosted && !foregroundHolds()) || !sameUser()) co_return;
  }

  // Workspace.
  lastError_ = nullptr;
  // Hosted production goes on with the repository that is already open; elsewhere a flow opens the
  // workspace again. lastError_ was cleared above because action() reports only there, and an old
  // failure would be taken for this step's.
  if (!hosted || !repository_) {
    const QFuture<void> opened = action([this] { return openWorkspace(); });
    co_await opened;
    traceOutcome(QStringLiteral("open workspace"), lastError_);
  }
  if (!sameUser()) co_return;
  if (identityMoved() || (!hosted && !foregroundHolds())) {
    trace(QStringLiteral("workspace opening paused while app was hidden or inactive"));
    access_ = CustomerAccess::checking;
    co_return;
  }
  // action() leaves no error when it skips its job, because another one is running or the app is
  // hidden, so a missing repository has to be a failure of its own.
  if (!repository_) {
    if (lastError_) std::rethrow_exception(lastError_);
    throw StateError(QStringLiteral("Workspace unavailable"));
  }

  // Enrolment.
  if (!foreground_) co_return;
  // action() would drop the enrolment if another job were still running. This loops because a
  // further job may have started by the time the wait ends.
  while (actionRunning_ && actionCompletion_) {
    const QFuture<void> running = *actionCompletion_;
    co_await running;
  }
  if (identityMoved()) co_return;
  if (!foreground_ || !(hosted || foregroundGeneration_ == foregroundGeneration) || !sameUser()) co_return;
  lastError_ = nullptr;
  const QFuture<void> enrolled = action([this] { return enrollAndRenew(); });
  co_await enrolled;
  traceOutcome(QStringLiteral("backend authorization"), lastError_);
  if (!sameUser()) co_return;
  // Tested ahead of the pause check below, so a 428 is shown as waiting for approval even if the
  // app was hidden during the call.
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
  // A hosted flow that lived through a hide goes on only with a ready workspace.
  if (hosted && foregroundGeneration_ != foregroundGeneration && !workspaceReady_) co_return;

  // Bootstrap.
  if (hosted && consentGiven_) {
    // Pages are fetched only with consent; without it a workspace that is not ready falls through
    // to the pending trace below.
    const bool bootstrapped = co_await bootstrapReadyLater();
    if (!bootstrapped) {
      co_await runBootstrapPages(flow);
      if (identityMoved()) co_return;
    }
  }

  if (workspaceReady_) {
    co_await checkOnboarding();
    if (identityMoved()) co_return;
    if (hosted || foregroundHolds()) {
      // Only hosted production keeps the remembered workspace.
      if (hosted && controller_->rememberSession()) {
        // restoreOfflineSteps opens a workspace only for the user written here, so without this
        // step there is no offline access later.
        const QFuture<void> remembered = startedOrFailed([this, uid] { return writeRememberedUser_(uid); });
        co_await remembered;
      }
      if (identityMoved()) co_return;
      // Sent last, when readiness and the business profile are settled, and skipped for a
      // workspace that was opened offline.
      if (foreground_ && hosted && !offline_) co_await syncNow();
    }
    co_return;
  }

  if (!hosted) {
    access_ = CustomerAccess::unavailable;
    co_return;
  }
  // Hiding the app clears the inspection, so it is made again only when nothing is left from
  // before.
  if (gateInspection_.empty()) co_await inspectGates();
  if (identityMoved()) co_return;
  access_ = CustomerAccess::deploymentPending;
  const QSet<StagingSyncCheck> approvals = releaseApprovals();
  QStringList missing;
  for (StagingSyncCheck approval : kReleaseApprovalChecks) {
    if (!approvals.contains(approval)) missing << checkName(approval);
  }
  QStringList failed;
  for (const auto& [check, passed] : gateInspection_) {
    if (!passed) failed << checkName(check);
  }
  // With consent given, no approval missing and only the bootstrap check failing, the line ends
  // "consent=true; missing approvals=; failed checks=bootstrapReady".
  trace(QStringLiteral("hosted workspace pending: consent=%1; missing approvals=%2; failed checks=%3")
            .arg(consentGiven_ ? QStringLiteral("true") : QStringLiteral("false"), missing.join(QLatin1Char(',')),
                 failed.join(QLatin1Char(','))));
}

QFuture<void> AuthenticatedWorkspaceSession::runBootstrapPages(std::shared_ptr<AccessFlow> flow) {
  // accessSteps sets this generation before it gets here; the optional is read without a check.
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
    // A page that leaves the cursor where it was has made no progress. If the replica is still not
    // ready, the run ends with bootstrapCapped_ false, so connectCustomer does not start over
    // endlessly.
    if (!movedOnLastPage) {
      const bool finished = co_await bootstrapReadyLater();
      if (!finished) co_return;
    }
  }
  if (!movedOnLastPage) co_return;
  const bool finished = co_await bootstrapReadyLater();
  // Reached only when the last page moved the cursor. If page 100 took it from 900 to 950 and the
  // replica is still filling, this is true and another flow follows.
  bootstrapCapped_ = !finished;
}

QFuture<void> AuthenticatedWorkspaceSession::accessFailed(std::shared_ptr<AccessFlow> flow,
                                                          std::exception_ptr failure) {
  const bool hosted = config_.isHostedProduction();
  traceOutcome(QStringLiteral("customer access"), failure);
  // The order of the tests matters: a failure of an earlier user or a hidden app is dropped first,
  // then a 401 ends the session, then offline access is tried, and only what remains closes the
  // workspace with a classified state.
  if (flow->identityGeneration && *flow->identityGeneration != identityGeneration_) co_return;
  if (!hosted && (!foreground_ || foregroundGeneration_ != flow->foregroundGeneration)) co_return;
  if (flow->uid && currentUid() != flow->uid) {
    access_ = CustomerAccess::login;
    co_return;
  }
  if (refusedWithStatus(failure, 401)) {
    setWorkspaceReady(false);
    bool signedOut = false;
    try {
      co_await signOut();
      signedOut = true;
    } catch (...) {
    }
    // signOut has already set the login state; this replaces it so that the user learns the
    // session expired. If signing out failed as well, the state is unavailable.
    access_ = signedOut ? CustomerAccess::signInExpired : CustomerAccess::unavailable;
    co_return;
  }
  if (!flow->options.email && temporarilyUnavailable(failure)) {
    const bool restored = co_await restoreOffline();
    if (restored) co_return;
    if (hosted && !foreground_ && workspaceReady_) co_return;
  }
  setWorkspaceReady(false);
  access_ = classifyAccessFailure(failure);
}

// Does not fail: the background cancellation's error is ignored, and the controller's is read
// later through lastError(). restoring_ is set for the length of the call so that identityChanged
// keeps an open hosted workspace when the service cannot be reached.
QFuture<void> AuthenticatedWorkspaceSession::restore() {
  try {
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
  restoring_ = false;
  // Signals ignored while restoring_ was set are made up for here: a successful restoration that
  // ended without a user now closes the workspace. After a failed one the open workspace stays.
  if (restored) identityChanged();
  notify();
}

QFuture<void> AuthenticatedWorkspaceSession::resumeCustomerAccess(bool refresh) {
  if (!foreground_) co_return;
  // Waits for the running flow instead of starting a second one, then checks the foreground again,
  // as the app may have been hidden meanwhile.
  if (connecting_) {
    const QFuture<void> running = *connecting_;
    try {
      co_await running;
    } catch (...) {
    }
    if (!foreground_) co_return;
  }
  const bool hosted = config_.isHostedProduction();
  // Returning to a ready online workspace runs no flow; it only gets the permit again and sets the
  // expiry timer anew, since time went by while the app was away.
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
    // The workspace was replaced during the wait, so this failure says nothing about the one that
    // is open now.
    if (workspace != workspace_) co_return;
    traceOutcome(QStringLiteral("workspace authorization on return"), failure);
    setWorkspaceReady(false);
    access_ = CustomerAccess::checking;
    notify();
  }
  // After the failure above, access_ is checking and the workspace is not ready, so the full flow
  // runs. A settled state such as login or denied goes to refreshCustomerAccess, which does
  // nothing unless a hosted workspace is ready or offline.
  if (access_ != CustomerAccess::checking || (hosted && (workspaceReady_ || offline_))) {
    co_await refreshCustomerAccess();
  } else {
    co_await connectCustomer();
  }
}

// Gives a finished future when there is nothing to refresh or an action is running, because a flow
// started then would only wait for that action.
QFuture<void> AuthenticatedWorkspaceSession::refreshCustomerAccess() {
  if (config_.isHostedProduction() && foreground_ && !actionRunning_ && (workspaceReady_ || offline_)) {
    return connectCustomer(ConnectOptions{.refreshing = true});
  }
  return succeededFuture();
}

// ---- Business

QFuture<bool> AuthenticatedWorkspaceSession::resolveBusiness(const QString& user) {
  // Kept in the frame: the caller's text may be gone once this waits.
  const QString uid = user;
  // True means that selectedShopId_ is set and the flow can go on. False means that the user
  // changed or that access_ already says why: no business, or a choice to make.
  QList<BusinessChoice> choices;
  std::exception_ptr failure;
  try {
    choices = co_await directory_->discover();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    if (!temporarilyUnavailable(failure)) std::rethrow_exception(failure);
    // Discovery failed in a way that may pass, so the shop remembered for this user stands in.
    // Without one the discovery failure itself is raised.
    const std::optional<QString> remembered = co_await directory_->remembered(uid);
    if (remembered && currentUid() == uid && selectedShopId_.isEmpty()) selectedShopId_ = *remembered;
    if (!selectedShopId_.isEmpty()) co_return true;
    std::rethrow_exception(failure);
  }
  if (currentUid() != uid) co_return false;
  if (choices.isEmpty()) {
    // The service lists no business, so a remembered one must not be used for a later offline
    // opening.
    co_await directory_->forget();
    setWorkspaceReady(false);
    access_ = CustomerAccess::noBusiness;
    co_return false;
  }
  std::optional<QString> candidate;
  // A single business is taken without asking. With several, the remembered one counts only if it
  // is still offered: choices A and B with C remembered lead to the chooser.
  if (choices.size() == 1) {
    candidate = choices.first().shopId;
  } else {
    candidate = co_await directory_->remembered(uid);
  }
  const auto chosen = std::find_if(choices.cbegin(), choices.cend(),
                                   [&](const BusinessChoice& choice) { return candidate == choice.shopId; });
  if (chosen == choices.cend()) {
    businesses_ = choices;
    setWorkspaceReady(false);
    access_ = CustomerAccess::chooseBusiness;
    co_return false;
  }
  const QString shopId = chosen->shopId;
  selectedShopId_ = shopId;
  businesses_.clear();
  co_await directory_->remember(uid, shopId);
  co_return true;
}

// Acts only while the chooser is open and only for a shop it offers; any other call returns
// without an error. The text is copied because the caller's may be gone after the first wait.
QFuture<void> AuthenticatedWorkspaceSession::selectBusiness(const QString& chosenShop) {
  const QString shopId = chosenShop;
  const std::optional<QString> uid = currentUid();
  const bool offered = std::any_of(businesses_.cbegin(), businesses_.cend(),
                                   [&](const BusinessChoice& choice) { return choice.shopId == shopId; });
  if (!directory_ || !uid || !selectedShopId_.isEmpty() || access_ != CustomerAccess::chooseBusiness || !offered) {
    co_return;
  }
  // A choice that cannot be kept fails to the chooser, which stays and says so.
  co_await directory_->remember(*uid, shopId);
  // The user or the selection may have changed while the choice was being stored; what is set now
  // wins.
  if (currentUid() != uid || !selectedShopId_.isEmpty()) co_return;
  selectedShopId_ = shopId;
  businesses_.clear();
  access_ = CustomerAccess::checking;
  notify();
  co_await connectCustomer();
}

// ---- The initial business profile

bool AuthenticatedWorkspaceSession::businessProfileChecked() const {
  // workspace_ is tested first because an expired weak pointer gives null and would equal a
  // missing workspace.
  return workspace_ && profileCheckedFor_.lock() == workspace_;
}

bool AuthenticatedWorkspaceSession::roleSavesPreferences(const QString& role) {
  // No list of actions for the role means that it may not save.
  const QStringList* actions = roleGrantActions(role);
  return actions && actions->contains(QStringLiteral("preferences.save"));
}

QFuture<void> AuthenticatedWorkspaceSession::checkOnboarding() {
  const std::shared_ptr<SqliteBusinessRepository> repository = repository_;
  const std::shared_ptr<AuthorizedWorkspace> workspace = workspace_;
  if (!repository) co_return;
  const SnapshotPtr snapshot = co_await repository->loadDashboard();
  // The repository was replaced during the load, so the answer belongs to a workspace that is no
  // longer open.
  if (repository != repository_) co_return;
  const std::optional<QString> clinic = snapshot->ledger().settings().value(preference_keys::clinic);
  // A clinic name of blanks counts as missing. The profile is asked for only if the role may save
  // it, so maySaveProfile_ has to be current before this runs.
  needsBusinessProfile_ = (!clinic || clinic->trimmed().isEmpty()) && maySaveProfile_;
  profileCheckedFor_ = workspace;
}

QFuture<void> AuthenticatedWorkspaceSession::completeOnboarding(const QString& clinicText, const QString& addressText) {
  // Trimmed copies are taken before the first wait, after which the caller's texts may be gone.
  const QString clinic = clinicText.trimmed();
  const QString address = addressText.trimmed();
  const std::shared_ptr<SqliteBusinessRepository> repository = repository_;
  if (!workspaceReady_ || !needsBusinessProfile() || !repository || !foreground_) {
    throw StateError(QStringLiteral("Setup unavailable"));
  }
  // Read again just before saving, since the command gets the complete settings: two keys are
  // replaced in the current map and the others go back as they were read.
  const SnapshotPtr snapshot = co_await repository->loadDashboard();
  StringMap settings = snapshot->ledger().settings();
  // The shop's profile arrived from another device meanwhile: it stays.
  if (!settings.value(preference_keys::clinic).value_or(QString()).trimmed().isEmpty()) {
    needsBusinessProfile_ = false;
    notify();
    throw StateError(QStringLiteral("Setup unavailable"));
  }
  settings.insert(preference_keys::clinic, clinic);
  settings.insert(preference_keys::address, address);
  const QFuture<SnapshotPtr> saved = repository->executeLedger(
      LedgerCommand(SavePreferences{QStringLiteral("initial-business-profile"), std::move(settings)}));
  co_await saved;
  needsBusinessProfile_ = false;
  notify();
  // The profile is the shop's first record: it goes to the service now, not
  // at the next access check, so that the next device to join bootstraps it.
  if (config_.isHostedProduction() && !offline_) {
    const QFuture<void> synced = syncNow();
    co_await synced;
  }
}

// ---- Offline access

QFuture<bool> AuthenticatedWorkspaceSession::restoreOffline() {
  // A failure here is traced and reported as false, so the caller goes on to show the failure that
  // made it try offline access.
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

QFuture<bool> AuthenticatedWorkspaceSession::restoreOfflineSteps() {
  // Every test has to pass before a workspace opens without the service, and the identity and
  // foreground are checked again after waits, because a sign-in or a hide may have come between.
  if (!config_.isHostedProduction()) co_return false;
  const std::int64_t identityGeneration = identityGeneration_;

  if (directory_ && selectedShopId_.isEmpty()) {
    const QFuture<std::optional<QString>> asked = directory_->remembered(currentUid());
    const std::optional<QString> remembered = co_await asked;
    if (!remembered) co_return false;
    if (!current(identityGeneration) || !selectedShopId_.isEmpty()) co_return false;
    selectedShopId_ = *remembered;
  }
  if (!current(identityGeneration)) co_return false;
  const QSet<StagingSyncCheck> approvals = releaseApprovals();
  for (StagingSyncCheck approval : kReleaseApprovalChecks) {
    if (!approvals.contains(approval)) co_return false;
  }

  const std::optional<QString> user = co_await readRememberedUser_();
  if (!current(identityGeneration) || !user) co_return false;
  const std::optional<QString> uid = currentUid();
  // With an identity present, it must be the remembered user; without one, the remembered user
  // alone is enough.
  if (uid && uid != user) co_return false;
  // A role that may not write offline is never opened offline.
  if (repository_ && !acceptsWrites()) co_return false;

  // Taking this user as known means that a later sign-in by the same person is no identity change
  // and keeps the workspace open.
  knownUid_ = user;
  if (!repository_) {
    lastError_ = nullptr;
    // The user is passed explicitly, since offline there may be no identity to take it from.
    const QFuture<void> opened = action([this, user] { return openWorkspace(user); });
    co_await opened;
    if (!repository_ && lastError_) std::rethrow_exception(lastError_);
  }

  const std::optional<QString> deviceId = co_await openReplicaDeviceId();
  const std::shared_ptr<AuthorizedWorkspace> workspace = workspace_;
  // The open repository must belong to the remembered user; one opened for another actor is
  // refused.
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
  if (!current(identityGeneration)) co_return false;
  // Set before checkOnboarding, which reads it to decide whether to ask for the profile.
  maySaveProfile_ = roleSavesPreferences(permit->grantRole());
  co_await checkOnboarding();
  if (!current(identityGeneration)) co_return false;

  // These change only after the last wait, so a refusal at an earlier step does not leave the
  // workspace marked ready or offline.
  deviceId_ = deviceId;
  offline_ = true;
  setWorkspaceReady(true);
  co_return true;
}

QFuture<CommandAuthorizationPtr> AuthenticatedWorkspaceSession::scheduleAccessExpiry(
    std::shared_ptr<AuthorizedWorkspace> workspace, QString deviceId) {
  if (!workspace) throw StateError(QStringLiteral("Workspace unavailable"));
  const CommandAuthorizationPtr permit = co_await offlinePermit(workspace, deviceId);
  // The permit is still returned, but no timer is set for a workspace that is no longer the open
  // one.
  if (workspace != workspace_) co_return permit;
  const TrustedTime now = workspace->validationTime();
  // Counts from the latest possible time, so an uncertain clock ends access early rather than
  // late. With 600 seconds left the timer gets 600000 ms; an expired grant gives 0 and fires on
  // the next turn of the event loop.
  const std::int64_t remainingSeconds = std::max<std::int64_t>(0, permit->grantExpiry() - now.latest);
  // A lease is at most a day, far below what a timer holds.
  const std::int64_t remainingMs = std::min<std::int64_t>(remainingSeconds * 1000, std::numeric_limits<int>::max());
  cancelAccessExpiry();
  accessExpiryTimer_ = new QTimer(this);
  accessExpiryTimer_->setSingleShot(true);
  // A coarse timer may fire minutes away from an hours-long expiry.
  accessExpiryTimer_->setTimerType(Qt::PreciseTimer);
  // The timer neither keeps the workspace alive nor closes a successor: if another one is open
  // when it fires, it does nothing.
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

// Can be called again without harm, as the pointer is cleared. deleteLater keeps the object valid
// until control returns to the event loop, so a timer can be cancelled from its own timeout
// handling.
void AuthenticatedWorkspaceSession::cancelAccessExpiry() {
  if (!accessExpiryTimer_) return;
  accessExpiryTimer_->stop();
  accessExpiryTimer_->deleteLater();
  accessExpiryTimer_ = nullptr;
}

// ---- Actions

QFuture<void> AuthenticatedWorkspaceSession::action(std::function<QFuture<void>()> run) {
  // A job that comes while another runs is dropped, not queued; callers that need theirs to run
  // first wait for actionCompletion_. The returned future does not carry the job's failure, so
  // clear lastError_ before the call and read it afterwards.
  if (actionRunning_) co_return;
  actionRunning_ = true;
  auto done = std::make_shared<QPromise<void>>();
  done->start();
  actionCompletion_ = done->future();
  notify();
  // In the background the job is skipped without an error, yet the completion still finishes and
  // waiters are released.
  if (foreground_) {
    try {
      const QFuture<void> running = startedOrFailed(run);
      co_await running;
    } catch (...) {
      lastError_ = std::current_exception();
    }
  }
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
  // Held for the length of the cycle, because identityChanged may drop runtime_ while it runs.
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
  // The revision goes up once per cycle that moved something, not once per operation: 0 pushed and
  // 3 pulled raise it by 1.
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
  // Writes share cycles through their tickets. Write 1 starts a cycle that covers 1; writes 2 and
  // 3 come while it runs, see that 1 is below their tickets, and wait for it. The first to go on
  // starts a cycle that covers 3, and the other joins that one. The conditions are tested again on
  // each turn, because the workspace or the user may change during a wait.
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
  // Read right before the cycle starts: the writes ticketed so far are committed, so this cycle
  // carries them too, not only the caller's.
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
    // Without a gate the checks are recorded as failed, so the trace names them instead of showing
    // an empty list.
    for (StagingSyncCheck check : kStagingSyncChecks) found[check] = false;
  }
  // Hiding the app clears the inspection; a result begun before the hide must not fill it again.
  if (current(identityGeneration) && foregroundGeneration == foregroundGeneration_) gateInspection_ = found;
}

// ---- Foreground

void AuthenticatedWorkspaceSession::setForeground(bool value) {
  // Only the step from foreground to background counts; a repeated false does not raise the
  // generation.
  if (foreground_ && !value) ++foregroundGeneration_;
  foreground_ = value;
  publishWriteState();
  if (!value) {
    const bool hosted = config_.isHostedProduction();
    // Outside hosted production consent lasts only while the app is in front, and the cached grant
    // is discarded below as well.
    if (!hosted) consentGiven_ = false;
    gateInspection_.clear();
    if (runtime_) runtime_->stop();
    if (!hosted && workspace_) {
      whenFinishedOn(this, startedOrFailed([workspace = workspace_] { return workspace->discardCachedGrant(); }),
                     [this](QFuture<void> discarded) {
                       try {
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
    consentGiven_ = allow;
    notify();
    co_return;
  }
  const std::optional<QString> uid = currentUid();
  if (!uid || !deviceId_ || !foreground_) throw AuthException(AuthFailure::secureStorage);
  const QString deviceId = *deviceId_;
  const std::int64_t identityGeneration = identityGeneration_;
  // The last call wins: if allowing takes 5 and withdrawing then takes 6, the first write finds 6
  // when it ends and leaves the flag alone.
  const std::int64_t consentGeneration = ++consentGeneration_;
  // Consent is off while the choice is being stored, so a failed write leaves it off, whatever was
  // asked for.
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
  // Takes the current end of the chain and puts its own future there before the first wait, so
  // writes reach the store in the order they were called. The user and device are copied because
  // the parameters are references.
  const QFuture<void> previous = consentWrites_;
  auto written = std::make_shared<QPromise<void>>();
  written->start();
  // The chain goes on after a failed write: it only orders the writes.
  consentWrites_ = written->future();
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
  // The chain's future finishes without an error in either case; the failure goes only to this
  // caller.
  written->finish();
  if (failure) std::rethrow_exception(failure);
}

// ---- Identity changes, clean-up and sign-out

void AuthenticatedWorkspaceSession::identityChanged() {
  const std::optional<QString> uid = currentUid();
  if (!uid && restoring_ && config_.isHostedProduction()) {
    const std::optional<AuthException> recorded = controller_->lastError();
    // A restore that cannot reach the service keeps the open workspace.
    if (!recorded || temporarilyUnavailable(std::make_exception_ptr(*recorded))) return;
  }
  // The same user signing in again or renewing a session keeps the workspace, its consent and the
  // running work.
  if (uid == knownUid_) return;

  knownUid_ = uid;
  // Raised before anything is torn down, so coroutines that resume later see that their results
  // belong to the previous user.
  ++identityGeneration_;
  // A new user must not inherit the last one's shop. After a sign-out, signOut clears the
  // selection itself.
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
  // Published before the slow closing starts, so the write state no longer names the dropped
  // workspace.
  publishWriteState();

  // Kept on the list until its close succeeds, so that signOut can try again after a failure.
  if (dropped && !pendingRevocations_.contains(dropped)) pendingRevocations_.append(dropped);
  const QFuture<void> revocation = revokePending();

  std::shared_ptr<ProductionSyncRuntime> runtime = std::exchange(runtime_, nullptr);
  std::shared_ptr<ReplicaConnection> database = std::exchange(database_, nullptr);
  gate_.reset();
  // Captured now because cleanUp must let the previous user's job end before it releases the
  // database under it.
  const std::optional<QFuture<void>> runningAction = actionCompletion_;
  const QFuture<void> previous = pendingCleanup_;
  pendingCleanup_ = cleanUp(previous, revocation, std::move(runtime), std::move(database), runningAction);
  notify();
}

QFuture<void> AuthenticatedWorkspaceSession::cleanUp(QFuture<void> previous, QFuture<void> revocation,
                                                     std::shared_ptr<ProductionSyncRuntime> runtime,
                                                     std::shared_ptr<ReplicaConnection> database,
                                                     std::optional<QFuture<void>> runningAction) {
  const QFuture<void> cancelled = startedOrFailed([] { return AndroidSyncScheduler::cancelPersistedBackground(); });
  bool failed = false;
  // These are already under way; waiting for them one after another only collects the results, and
  // a failure does not keep the rest from being waited for.
  const QList<QFuture<void>> waited = {previous, cancelled, revocation};
  for (const QFuture<void>& step : waited) {
    try {
      co_await step;
    } catch (...) {
      failed = true;
    }
  }
  // Stopped before the wait for the running action, which may itself be a cycle of this runtime.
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
  // Released last, once the runtime has stopped and the action has ended.
  runtime.reset();
  database.reset();
  cleanupFailed_ = failed;
  notify();
}

QFuture<void> AuthenticatedWorkspaceSession::revokePending() {
  // Works on a copy, since an identity change may add to the list during the waits. The closes are
  // all started before the first wait; one that fails stays listed, and the first failure is
  // raised after the others have ended.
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
      pendingRevocations_.removeAll(pending.at(i));
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

QFuture<void> AuthenticatedWorkspaceSession::signOut() {
  restoring_ = false;
  // Read before the controller signs out, because identityChanged then clears both. Offline there
  // is no identity, so the known user stands in.
  const std::optional<QString> uid = currentUid() ? currentUid() : knownUid_;
  const std::optional<QString> deviceId = deviceId_;

  // The steps are started together and all waited for, so a failure of one does not keep the
  // others from clearing what they hold.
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

  // Read only after the sign-out steps, because identityChanged replaces it while they run.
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
  // Tries again to close workspaces whose close failed during the clean-up; with none left there
  // is nothing to do.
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
  // A failed clean-up is raised in place of a sign-out failure, and the login state is not set
  // here.
  if (cleanupFailure) {
    cleanupFailed_ = true;
    notify();
    std::rethrow_exception(cleanupFailure);
  }
  cleanupFailed_ = false;
  access_ = CustomerAccess::login;
  needsBusinessProfile_ = false;
  notify();
  // Raised only after the state has moved to login, so the screen has changed even when a step
  // such as the controller's sign-out failed.
  if (signOutFailure) std::rethrow_exception(signOutFailure);
}

QFuture<std::int64_t> AuthenticatedWorkspaceSession::sendWaitingOperations() {
  const std::shared_ptr<SqliteBusinessRepository> repository = repository_;
  if (!repository) co_return 0;
  const OutboxSummary before = co_await repository->syncSummary();
  // Returns how many operations still wait afterwards: with 3 before and 1 left after the cycle it
  // gives 1, and if no cycle could start it still gives 3.
  if (waitingOperations(before) == 0) co_return 0;
  // As a write's trigger: a cycle that starts now carries every operation
  // journalled so far. Offline, in the background or without a runtime
  // none starts, and a failed one is kept as the last error.
  const QFuture<void> sent = syncAfterWrite(identityGeneration_, workspace_);
  co_await sent;
  const OutboxSummary after = co_await repository->syncSummary();
  co_return waitingOperations(after);
}

QFuture<void> AuthenticatedWorkspaceSession::sendPasswordReset(const QString& email) {
  return controller_->sendPasswordReset(email);
}

}  // namespace carvelo
