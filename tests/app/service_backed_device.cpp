#include "app/service_backed_device.h"

#include "app/session_secure_entries.h"
#include "core/async/futures.h"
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
#include <QNetworkRequest>
#include <QSaveFile>

namespace carvelo::testing {

namespace {

template <typename T>
QFuture<T> keychainFailure() {
  return failedFuture<T>(std::make_exception_ptr(SecureStoreError(QStringLiteral("The keychain is unavailable."))));
}

// The loopback client for a service whose certificate names another host
// than the requests do.
class NamedServerClient : public LoopbackServiceClient {
 public:
  explicit NamedServerClient(const ServiceAddress& service)
      : LoopbackServiceClient(service.port, service.certificateAuthorityPem),
        serverName_(QString::fromStdString(service.serverName)) {}

  QNetworkRequest networkRequest(const HttpRequest& request, const QUrl& url) const override {
    QNetworkRequest mapped = LoopbackServiceClient::networkRequest(request, url);
    mapped.setPeerVerifyName(serverName_);
    return mapped;
  }

 private:
  QString serverName_;
};

std::shared_ptr<HttpClient> clientTo(const ServiceAddress& service) {
  if (service.serverName.empty()) {
    return std::make_shared<LoopbackServiceClient>(service.port, service.certificateAuthorityPem);
  }
  return std::make_shared<NamedServerClient>(service);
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
  if (losesWrites_ && losesWrites_(key)) return succeededFuture();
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
  const QString line = QString::fromLatin1(request.method) + QLatin1Char(' ') + request.url.path();
  sent_.append(line);
  const HttpRequest asked = request;
  auto answered = std::make_shared<QPromise<HttpResponse>>();
  answered->start();
  whenFinished(inner_->send(std::move(request)), [this, asked, line, answered](QFuture<HttpResponse> answer) {
    try {
      const HttpResponse response = answer.result();
      if (response.status >= 400) refused_.append(QString::number(response.status) + QLatin1Char(' ') + line);
      if (onAnswer) onAnswer(asked, response);
    } catch (const std::exception& failure) {
      refused_.append(QString::fromUtf8(failure.what()) + QLatin1Char(' ') + line);
    } catch (...) {
      refused_.append(QStringLiteral("failed ") + line);
    }
    detail::settleFrom(answered, answer);
  });
  return answered->future();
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
      keychain_(std::make_shared<FolderSecureStore>(folder + QStringLiteral("/keychain"))),
      sealed_(std::make_shared<SealedSecureStore>(keychain_, folder + QStringLiteral("/sealed"))),
      client_(std::make_shared<CountingClient>(clientTo(service))),
      config_(AuthenticatedWorkspaceConfig::fromValues(HostedBuildValues::fromNamed(service.clientValues), client_)) {
  QDir().mkpath(supportPath_);
  tokens_ = std::make_unique<OsSecureTokenStore>(config_.identity(), *sealed_);
  const std::shared_ptr<HttpClient> http = config_.createHttpClient();
  controller_ = std::make_shared<FirebaseSessionController>(
      config_.identity(), *http, *tokens_, [wall = clocks_.wallOffsetSeconds] {
        return std::chrono::system_clock::now() + std::chrono::seconds(wall->load());
      });
  directory_ =
      std::make_shared<BusinessDirectory>(config_.identity().projectId(), config_.apiBase(), *controller_, *http,
                                          secureReadOf(*sealed_), secureWriteOf(*sealed_), QStringList());
  consent_ = std::make_shared<HostedSyncConsentStore>(
      config_.identity().projectId(), config_.apiBase(), secureReadOf(*sealed_), secureWriteOf(*sealed_),
      [this] { return session_ ? session_->selectedShopId() : QString(); });
  const SecureRead read = secureReadOf(*sealed_);
  const SecureWrite write = secureWriteOf(*sealed_);
  // The start-up's own secure-store callbacks.
  const SessionSecureEntries entries(config_.identity().projectId(), config_.apiBase(), read, write,
                                     [this] { return session_ ? session_->selectedShopId() : QString(); });
  // The workspace's queue thread may outlive the device: its callbacks keep the store.
  const SecureRead keptRead = [store = sealed_](const QString& key) { return store->read(key); };
  const SecureWrite keptWrite = [store = sealed_](const QString& key, const std::optional<QString>& value) {
    return value ? store->write(key, *value) : store->remove(key);
  };
  session_ = std::make_unique<AuthenticatedWorkspaceSession>(
      directory_, http, config_,
      [this, keptRead, keptWrite](const QString& uid, const QString& hash) -> std::shared_ptr<AuthorizedWorkspace> {
        auto workspace = SecureAuthorizedWorkspace::secure(
            config_.grantKeys(), config_.offlinePolicy(), session_->selectedShopId(), offlineGrantStoreKey(hash), uid,
            config_.usesAuthenticatedGrantTime(), {keptRead, keptWrite, &storeThread_}, clocks_.clocks());
        opened_.push_back(workspace);
        return workspace;
      },
      [this](const QString& line) { traces.append(line); }, controller_,
      [entries] { return entries.readRememberedUser(); }, supportPath_, consent_,
      [entries](const QString& uid, const QString& deviceId, HostedDeviceBinding phase) {
        return entries.bindDevice(uid, deviceId, phase);
      },
      [entries](const std::optional<QString>& uid) { return entries.writeRememberedUser(uid); });
}

ServiceBackedDevice::~ServiceBackedDevice() {
  session_.reset();
  controller_->dispose();
  // What the session left running ends before the next start opens its files.
  for (int round = 0; round < 5; ++round) QCoreApplication::processEvents();
}

SecureStore& ServiceBackedDevice::secureStore() { return *sealed_; }

QString ServiceBackedDevice::deviceBindingKey() const {
  const QString uid = controller_->identity() ? controller_->identity()->uid : session_->knownUid().value_or(QString());
  return carvelo::deviceBindingKey(
      BusinessDirectory::rememberedKey(config_.identity().projectId(), config_.apiBase(), session_->selectedShopId()),
      uid);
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
