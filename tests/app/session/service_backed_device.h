#pragma once

#include "app/session/authenticated_workspace_session.h"
#include "data/hosted/authenticated_workspace_config.h"
#include "data/hosted/authorization_state.h"
#include "data/hosted/http_client.h"
#include "data/hosted/secure_store.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace carvelo {
class BusinessDirectory;
class FirebaseSessionController;
class HostedSyncConsentStore;
class OsSecureTokenStore;
class SealedSecureStore;
}  // namespace carvelo

namespace carvelo::testing {

// The operating system's secure store of one installation: one file per
// entry in a folder, so that the next run of the app, in this process or
// another, finds what the last one kept. Entries whose key `failing`
// accepts fail as a broken keychain would.
class FolderSecureStore : public SecureStore {
 public:
  explicit FolderSecureStore(QString folder);

  QFuture<std::optional<QString>> read(const QString& key) override;
  QFuture<void> write(const QString& key, const QString& value) override;
  QFuture<void> remove(const QString& key) override;

  // None: every entry works.
  void setFailing(std::function<bool(const QString& key)> failing) { failing_ = std::move(failing); }
  // Writes of the entries `losing` accepts report success and keep nothing.
  void setLosingWrites(std::function<bool(const QString& key)> losing) { losesWrites_ = std::move(losing); }

 private:
  QString fileOf(const QString& key) const;
  bool fails(const QString& key) const { return failing_ && failing_(key); }

  QString folder_;
  std::function<bool(const QString& key)> failing_;
  std::function<bool(const QString& key)> losesWrites_;
};

// The one HTTP client of the hosted stack: counts what the app sends, and
// lets a step run when an answer arrives, before the app reads it.
class CountingClient : public HttpClient {
 public:
  explicit CountingClient(std::shared_ptr<HttpClient> inner) : inner_(std::move(inner)) {}

  QFuture<HttpResponse> send(HttpRequest request) override;

  std::int64_t requests() const { return requests_; }
  // "<method> <path>" of each request sent, in order.
  const QStringList& sent() const { return sent_; }
  // "<status> <method> <path>" of each answer of 400 or more, and the
  // failure's text instead of the status for each request that got none.
  const QStringList& refused() const { return refused_; }
  std::function<void(const HttpRequest&, const HttpResponse&)> onAnswer;

 private:
  std::shared_ptr<HttpClient> inner_;
  std::int64_t requests_ = 0;
  QStringList sent_;
  QStringList refused_;
};

// Where the app finds the service on 127.0.0.1.
struct ServiceAddress {
  quint16 port = 0;
  std::string certificateAuthorityPem;
  // What `carvelo-syncd admin client-values` prints for the service.
  std::vector<std::pair<std::string, std::string>> clientValues;
  // The name the service's certificate holds; empty: the host each request names.
  std::string serverName;
};

// A clock the test moves: the device's wall clock (the identity session's
// and the authorized workspaces') and the workspaces' stopwatch, each the
// system's plus an offset.
struct MovableClocks {
  std::shared_ptr<std::atomic<std::int64_t>> wallOffsetSeconds = std::make_shared<std::atomic<std::int64_t>>(0);
  std::shared_ptr<std::atomic<std::int64_t>> monotonicOffsetMicros = std::make_shared<std::atomic<std::int64_t>>(0);

  AuthorizationClocks clocks() const;
};

// The app as a hosted production build starts it on one device, against
// the service: the configuration from the service's client values, one
// counted loopback client, the identity session, the business directory,
// the consent store and the workspace session with the start-up's secure
// store callbacks, over a folder secure store (sealed for large values)
// and an application support folder. Everything lives in `folder`, so a
// second device object over the same folder is the app started again. The
// application object must exist.
class ServiceBackedDevice {
 public:
  ServiceBackedDevice(const ServiceAddress& service, const QString& folder, MovableClocks clocks = {});
  ~ServiceBackedDevice();
  ServiceBackedDevice(const ServiceBackedDevice&) = delete;
  ServiceBackedDevice& operator=(const ServiceBackedDevice&) = delete;

  AuthenticatedWorkspaceSession& session() { return *session_; }
  FirebaseSessionController& identity() { return *controller_; }
  BusinessDirectory& directory() { return *directory_; }
  HostedSyncConsentStore& consent() { return *consent_; }
  CountingClient& client() { return *client_; }
  FolderSecureStore& keychain() { return *keychain_; }
  SecureStore& secureStore();
  const AuthenticatedWorkspaceConfig& config() const { return config_; }
  const QString& supportPath() const { return supportPath_; }
  // The authorized workspaces the session opened, the latest last.
  const std::vector<std::weak_ptr<AuthorizedWorkspace>>& openedWorkspaces() const { return opened_; }
  QStringList traces;

  // The replica's file of the open workspace, or empty.
  QString replicaPath() const;
  // The device id the open replica was provisioned with, or empty.
  QString replicaDeviceId() const;
  // The secure-store entry of the signed-in (else the last known) user's
  // approved device in the selected business.
  QString deviceBindingKey() const;

  // Runs the event loop until the future finished or the bound passed; its
  // failure is not raised.
  static void finish(QFuture<void> future, std::chrono::milliseconds bound = std::chrono::minutes(2));
  // One online access flow to its end.
  void connect(ConnectOptions options = {});
  void signIn(const std::string& email, const std::string& password);

 private:
  MovableClocks clocks_;
  QString supportPath_;
  // Shared: an authorized workspace's queue may still run a job on them
  // after the device is gone.
  std::shared_ptr<FolderSecureStore> keychain_;
  std::shared_ptr<SealedSecureStore> sealed_;
  std::shared_ptr<CountingClient> client_;
  AuthenticatedWorkspaceConfig config_;
  std::unique_ptr<OsSecureTokenStore> tokens_;
  std::shared_ptr<FirebaseSessionController> controller_;
  std::shared_ptr<BusinessDirectory> directory_;
  std::shared_ptr<HostedSyncConsentStore> consent_;
  QObject storeThread_;
  std::vector<std::weak_ptr<AuthorizedWorkspace>> opened_;
  std::unique_ptr<AuthenticatedWorkspaceSession> session_;
};

}  // namespace carvelo::testing
