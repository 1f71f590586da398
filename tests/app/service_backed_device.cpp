#include "app/service_backed_device.h"

#include "core/async/futures.h"
#include "data/hosted/async_steps.h"
#include "data/hosted/auth_failure.h"
#include "data/hosted/business_directory.h"
#include "data/hosted/firebase_session_controller.h"
#include "data/hosted/hosted_build_values.h"
#include "data/hosted/hosted_sync_consent_store.h"
#include "data/hosted/loopback_service_client.h"
#include "data/hosted/sealed_secure_store.h"
#include "data/hosted/secure_authorized_workspace.h"
#include "data/hosted/secure_token_store.h"
#include "data/local/local_database.h"
#include "data/local/sqlite_business_repository.h"

#include <QtCore/qtestsupport_core.h>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSaveFile>

namespace carvelo::testing {

namespace {

template <typename T>
QFuture<T> keychainFailure() {
  return failedFuture<T>(std::make_exception_ptr(SecureStoreError(QStringLiteral("The keychain is unavailable."))));
}

// What the start-up turns every failure of a device binding into.
QFuture<void> secureStorageFailure() {
  return failedFuture<void>(std::make_exception_ptr(AuthException(AuthFailure::secureStorage)));
}

}  // namespace

FolderSecureStore::FolderSecureStore(QString folder) : folder_(std::move(folder)) { QDir().mkpath(folder_); }

// Keys run longer than a file name may.
QString FolderSecureStore::fileOf(const QString& key) const {
  return folder_ + QLatin1Char('/') +
         QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QFuture<std::optional<QString>> FolderSecureStore::read(const QString& key) {
  if (fails(key)) return keychainFailure<std::optional<QString>>();
  QFile file(fileOf(key));
  if (!file.exists()) return readyFuture<std::optional<QString>>(std::nullopt);
  if (!file.open(QIODevice::ReadOnly)) return keychainFailure<std::optional<QString>>();
  return readyFuture<std::optional<QString>>(QString::fromUtf8(file.readAll()));
}

QFuture<void> FolderSecureStore::write(const QString& key, const QString& value) {
  if (fails(key)) return keychainFailure<void>();
  QSaveFile file(fileOf(key));
  if (!file.open(QIODevice::WriteOnly) || file.write(value.toUtf8()) < 0 || !file.commit()) {
    return keychainFailure<void>();
  }
  return succeededFuture();
}

QFuture<void> FolderSecureStore::remove(const QString& key) {
  if (fails(key)) return keychainFailure<void>();
  QFile file(fileOf(key));
  if (file.exists() && !file.remove()) return keychainFailure<void>();
  return succeededFuture();
}

QFuture<HttpResponse> CountingClient::send(HttpRequest request) {
  ++requests_;
  sent_.append(QString::fromLatin1(request.method) + QLatin1Char(' ') + request.url.path());
  if (!onAnswer) return inner_->send(std::move(request));
  const HttpRequest asked = request;
  return andThen(inner_->send(std::move(request)), [this, asked](HttpResponse answer) {
    if (onAnswer) onAnswer(asked, answer);
    return answer;
  });
}

AuthorizationClocks MovableClocks::clocks() const {
  auto stopwatch = std::make_shared<QElapsedTimer>();
  stopwatch->start();
  return {[wall = wallOffsetSeconds] { return QDateTime::currentSecsSinceEpoch() + wall->load(); },
          [stopwatch, monotonic = monotonicOffsetMicros] {
            return static_cast<std::int64_t>(stopwatch->nsecsElapsed() / 1000) + monotonic->load();
          }};
}

ServiceBackedDevice::ServiceBackedDevice(const ServiceAddress& service, const QString& folder, MovableClocks clocks)
    : clocks_(std::move(clocks)),
      supportPath_(folder + QStringLiteral("/support")),
      keychain_(std::make_unique<FolderSecureStore>(folder + QStringLiteral("/keychain"))),
      sealed_(std::make_unique<SealedSecureStore>(std::shared_ptr<SecureStore>(keychain_.get(), [](SecureStore*) {}),
                                                  folder + QStringLiteral("/sealed"))),
      client_(std::make_shared<CountingClient>(
          std::make_shared<LoopbackServiceClient>(service.port, service.certificateAuthorityPem))),
      config_(AuthenticatedWorkspaceConfig::fromValues(HostedBuildValues::fromNamed(service.clientValues), client_)) {
  QDir().mkpath(supportPath_);
  tokens_ = std::make_unique<OsSecureTokenStore>(config_.identity(), *sealed_);
  const std::shared_ptr<HttpClient> http = config_.createHttpClient();
  controller_ = std::make_shared<FirebaseSessionController>(config_.identity(), *http, *tokens_);
  directory_ =
      std::make_shared<BusinessDirectory>(config_.identity().projectId(), config_.apiBase(), *controller_, *http,
                                          secureReadOf(*sealed_), secureWriteOf(*sealed_), QStringList());
  consent_ = std::make_shared<HostedSyncConsentStore>(
      config_.identity().projectId(), config_.apiBase(), secureReadOf(*sealed_), secureWriteOf(*sealed_),
      [this] { return session_ ? session_->selectedShopId() : QString(); });
  const SecureRead read = secureReadOf(*sealed_);
  const SecureWrite write = secureWriteOf(*sealed_);
  session_ = std::make_unique<AuthenticatedWorkspaceSession>(
      directory_, http, config_,
      [this, read, write](const QString& uid, const QString& hash) -> std::shared_ptr<AuthorizedWorkspace> {
        auto workspace = SecureAuthorizedWorkspace::secure(
            config_.grantKeys(), config_.offlinePolicy(), session_->selectedShopId(),
            QStringLiteral("carvelo.cloud.") + hash + QStringLiteral(".offline.v1"), uid,
            config_.usesAuthenticatedGrantTime(), {read, write, &storeThread_}, clocks_.clocks());
        opened_.push_back(workspace);
        return workspace;
      },
      [this](const QString& line) { traces.append(line); }, controller_,
      [this, read]() -> QFuture<std::optional<QString>> {
        if (session_->selectedShopId().isEmpty()) return readyFuture<std::optional<QString>>(std::nullopt);
        return read(rememberedKey());
      },
      supportPath_, consent_,
      [this](const QString& uid, const QString& deviceId, HostedDeviceBinding phase) {
        return bindDevice(uid, deviceId, phase);
      },
      [this, write](const std::optional<QString>& uid) -> QFuture<void> {
        if (session_->selectedShopId().isEmpty()) return succeededFuture();
        return write(rememberedKey(), uid);
      });
}

ServiceBackedDevice::~ServiceBackedDevice() {
  session_.reset();
  controller_->dispose();
  // What the session left running ends before the next start opens its files.
  for (int round = 0; round < 5; ++round) QCoreApplication::processEvents();
}

SecureStore& ServiceBackedDevice::secureStore() { return *sealed_; }

QString ServiceBackedDevice::rememberedKey() const {
  return BusinessDirectory::rememberedKey(config_.identity().projectId(), config_.apiBase(),
                                          session_->selectedShopId());
}

QFuture<void> ServiceBackedDevice::bindDevice(const QString& uid, const QString& deviceId, HostedDeviceBinding phase) {
  if (session_->selectedShopId().isEmpty()) {
    return failedFuture<void>(std::make_exception_ptr(StateError(QStringLiteral("Business not selected"))));
  }
  const QString key = rememberedKey() + QLatin1Char('.') +
                      QString::fromLatin1(QCryptographicHash::hash(uid.toUtf8(), QCryptographicHash::Sha256).toHex()) +
                      QStringLiteral(".device.v1");
  const SecureRead read = secureReadOf(*sealed_);
  const SecureWrite write = secureWriteOf(*sealed_);
  const QFuture<void> bound = andThen(read(key), [=](const std::optional<QString>& stored) -> QFuture<void> {
    if (stored && *stored != deviceId) throw StateError(QStringLiteral("Secure device binding mismatch"));
    if (stored || phase == HostedDeviceBinding::beforeEnrollment) return succeededFuture();
    if (phase == HostedDeviceBinding::restore) throw StateError(QStringLiteral("Secure device binding missing"));
    return andThen(andThen(write(key, deviceId), [=] { return read(key); }),
                   [=](const std::optional<QString>& written) {
                     if (written != deviceId) throw StateError(QStringLiteral("Secure device binding write failed"));
                   });
  });
  return orElse(bound, [](std::exception_ptr) { return secureStorageFailure(); });
}

QString ServiceBackedDevice::replicaPath() const {
  const std::shared_ptr<SqliteBusinessRepository>& repository = session_->sqliteRepository();
  return repository ? repository->path() : QString();
}

QString ServiceBackedDevice::replicaDeviceId() const {
  const QString path = replicaPath();
  if (path.isEmpty()) return {};
  return LocalDatabase::open(path).metadata(QStringLiteral("deviceId")).value_or(QString());
}

void ServiceBackedDevice::finish(QFuture<void> future, std::chrono::milliseconds bound) {
  (void)QTest::qWaitFor([&] { return future.isFinished(); }, static_cast<int>(bound.count()));
}

void ServiceBackedDevice::connect(ConnectOptions options) { finish(session_->connectCustomer(std::move(options))); }

void ServiceBackedDevice::signIn(const std::string& email, const std::string& password) {
  connect({.email = QString::fromStdString(email), .password = QString::fromStdString(password)});
}

}  // namespace carvelo::testing
