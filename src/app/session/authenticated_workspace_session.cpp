// The signed-in workspace session: its making, the state its readers see,
// the generations its steps test, and the trace kept for support.
#include "app/session/authenticated_workspace_session.h"

#include "app/build_config.h"
#include "core/async/future_coroutine.h"
#include "core/async/futures.h"
#include "core/support/errors.h"
#include "data/auth/auth_failure.h"
#include "data/auth/offline_grant_exception.h"
#include "data/hosted/firebase_session_controller.h"
#include "data/hosted/http_client.h"
#include "data/hosted/sync_http_exception.h"
#include "data/local/local_database.h"
#include "data/local/sqlite.h"
#include "data/local/sqlite_business_repository.h"
#include "data/shop_id.h"
#include "data/sync/production_sync_runtime.h"
#include "data/sync/replica_connection.h"
#include "data/sync/replica_readiness.h"

#include <QDateTime>

#include <utility>

namespace carvelo {

namespace {

// Enough for the last few access checks.
constexpr qsizetype kSupportDetailLines = 40;

// Without a default case a compiler can warn when a new AuthFailure value is not listed. A value
// outside the list gives an empty name.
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
  try {
    // Rethrowing is how the type behind the pointer is found, and the first handler that fits
    // wins, so a derived type must stand above its base. A status of 403 reads "HTTP 403", and a
    // throttled sign-in with detail "x" reads "throttled (x)". Most other types leave only their
    // name, without their message.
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

}  // namespace

// consentWrites_ and pendingCleanup_ start as succeeded futures, because a default-constructed
// QFuture counts as canceled.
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
  // With a directory, selectedShopId_ stays empty here. The throw comes before the connection to
  // the controller is made, so nothing has to be undone.
  if (!directory_) {
    const QString shopId = QStringLiteral(CARVELO_BUILD_SHOP_ID);
    if (!isSafeShopId(shopId)) throw ArgumentError(QStringLiteral("Configure a safe CARVELO_SHOP_ID."));
    selectedShopId_ = shopId;
  }
  knownUid_ = currentUid();
  // writeState_ holds null until this first call, and hostedWriteState() hands out whatever it
  // holds.
  publishWriteState();
  connect(controller_.get(), &FirebaseSessionController::changed, this, [this] { identityChanged(); });
}

AuthenticatedWorkspaceSession::~AuthenticatedWorkspaceSession() {
  // The controller is shared and may outlive the session. QObject would cut the connection only in
  // its own destructor, when the members that identityChanged() works on are already gone.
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

// Without a consent store the answer is yes in any state. With one, consent needs a device id, a
// signed-in identity and the app in the foreground.
bool AuthenticatedWorkspaceSession::canSetConsent() const {
  if (!consentStore_) return true;
  if (!deviceId_ || !controller_->identity()) return false;
  return foreground_;
}

std::optional<QString> AuthenticatedWorkspaceSession::workspaceShopId() const {
  // opened_ is a plain value that cannot say it is empty, so workspace_ decides whether its shop
  // id counts.
  if (!workspace_) return std::nullopt;
  return opened_.shopId;
}

// The write state goes out first, so a slot that starts a hosted write from changed() finds the
// workers' view already up to date.
void AuthenticatedWorkspaceSession::notify() {
  publishWriteState();
  emit changed();
}

// Each call stores a new constant object. A worker that loaded the previous one keeps a consistent
// set of values, and its workspace alive, for as long as it holds the pointer.
void AuthenticatedWorkspaceSession::publishWriteState() {
  writeState_.store(std::make_shared<const HostedWriteState>(
      HostedWriteState{workspaceReady_, foreground_, identityGeneration_, workspace_}));
}

// Tells only the hosted writes; changed() is not emitted, so readers on the UI thread hear of it
// at the next notify().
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

// Tests whether the app is in the foreground now, not whether it stayed there since the step
// began; canCompleteAccess() is the one that compares the foreground generation.
bool AuthenticatedWorkspaceSession::current(std::int64_t identityGeneration) const {
  return identityGeneration == identityGeneration_ && foreground_;
}

// A step begun at identity generation 3 fails here once the generation is 4, in either mode.
// Hosted production asks for nothing more, so there a step may complete in the background.
bool AuthenticatedWorkspaceSession::canCompleteAccess(std::int64_t identityGeneration,
                                                      std::int64_t foregroundGeneration) const {
  if (identityGeneration != identityGeneration_) return false;
  if (config_.isHostedProduction()) return true;
  return foreground_ && foregroundGeneration == foregroundGeneration_;
}

bool AuthenticatedWorkspaceSession::bootstrapReadyNow() const {
  // This test must come first: with no replica known yet, knownBootstrapped_ locks to null, which
  // would equal a null database_ and answer true.
  if (!database_) return false;
  if (knownBootstrapped_.lock() == database_) return true;
  bool ready = false;
  try {
    // Waits for the answer in place, and a failed check counts as not ready; bootstrapReadyLater()
    // lets the failure through to its caller.
    ready = awaitResult(replicaBootstrapIsReady(*database_));
  } catch (...) {
    return false;
  }
  // Only a yes is remembered, since a replica that is still filling can become ready later. The
  // weak pointer does not keep a closed replica alive.
  if (ready) knownBootstrapped_ = database_;
  return ready;
}

QFuture<bool> AuthenticatedWorkspaceSession::bootstrapReadyLater() {
  // The local copy keeps the connection alive across the wait and makes sure the answer is
  // recorded for the replica that was checked, even if database_ has changed by then.
  const std::shared_ptr<ReplicaConnection> database = database_;
  if (!database) co_return false;
  if (knownBootstrapped_.lock() == database) co_return true;
  const bool ready = co_await replicaBootstrapIsReady(*database);
  if (ready) knownBootstrapped_ = database;
  co_return ready;
}

QFuture<std::int64_t> AuthenticatedWorkspaceSession::checkpointCursor() {
  const std::shared_ptr<ReplicaConnection> database = database_;
  if (!database) throw StateError(QStringLiteral("Workspace unavailable"));
  const QFuture<std::int64_t> read = database->run<std::int64_t>([](LocalDatabase& replica) -> std::int64_t {
    sqlite::Statement cursor = replica.connection().prepare("SELECT cursor FROM sync_checkpoint WHERE id=1");
    // A replica with no checkpoint row reads as cursor 0, the same as a row that holds 0.
    return cursor.step() ? cursor.columnInt64(0) : 0;
  });
  co_return co_await read;
}

QFuture<std::optional<QString>> AuthenticatedWorkspaceSession::openReplicaDeviceId() {
  const std::shared_ptr<ReplicaConnection> database = database_;
  // No open replica is an ordinary answer here, while checkpointCursor() treats it as a
  // StateError.
  if (!database) co_return std::nullopt;
  const QFuture<std::optional<QString>> deviceId = database->run<std::optional<QString>>(
      [](LocalDatabase& replica) { return replica.metadata(QStringLiteral("deviceId")); });
  co_return co_await deviceId;
}

// ---- Tracing

void AuthenticatedWorkspaceSession::trace(const QString& line) { record(line); }

// The default null failure writes success: label "renew" gives "renew: ok".
void AuthenticatedWorkspaceSession::traceOutcome(const QString& label, const std::exception_ptr& failure) {
  record(label + QStringLiteral(": ") + outcomeText(failure));
}

void AuthenticatedWorkspaceSession::record(const QString& line) {
  // The kept line gets a UTC time in front; the sink receives the line without it.
  supportDetails_.append(QDateTime::currentDateTimeUtc().toString(Qt::ISODate) + QLatin1Char(' ') + line);
  // One removal is enough because each call adds one line: the 41st drops the oldest and 40 stay.
  if (supportDetails_.size() > kSupportDetailLines) supportDetails_.removeFirst();
  // The sink may be left empty, and calling an empty std::function would throw.
  if (traceSink_) traceSink_(line);
}

}  // namespace carvelo
