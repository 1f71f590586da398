#pragma once

#include "core/support/json.h"
#include "data/hosted/firebase_auth_config.h"
#include "data/hosted/hosted_build_values.h"
#include "data/hosted/http_client.h"
#include "data/hosted/offline_grant_policy.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <map>
#include <memory>

namespace carvelo {

// Where the reviewed production deployment is: build settings, empty in a
// build without hosted production.
struct HostedDeploymentSettings {
  QString productionApiOrigin;  // "https://host[:port]"
  QString stagingApiHost;       // refused as an API host in production
};

// The configuration of the hosted mode, validated before anything contacts
// a service: the API base, the identity project, the pinned grant keys and
// the offline policy, and whether this is the hosted production.
class AuthenticatedWorkspaceConfig {
 public:
  static inline const QString kProductionGrantKeyId = QStringLiteral("carvelo-prod-1");
  static inline const QString kProductionEnvironment = QStringLiteral("production");

  // ArgumentError with the first failed rule. `testClient`, when given, is
  // the HTTP client of the whole hosted stack: tests pass one here, and
  // nothing else (no environment variable, no file) can.
  AuthenticatedWorkspaceConfig(FirebaseAuthConfig identity, QUrl apiBase, QString environment,
                               OfflineGrantPolicy offlinePolicy, std::map<QString, QByteArray> grantKeys,
                               HostedDeploymentSettings deployment, std::shared_ptr<HttpClient> testClient = nullptr);

  // Decodes and validates the build values (FormatError for a value of the
  // wrong form, then the refusals of the parts it builds).
  static AuthenticatedWorkspaceConfig fromValues(const HostedBuildValues& values,
                                                 std::shared_ptr<HttpClient> testClient = nullptr);

  // 28,800 s for "staging" and "production", else 86,400 s.
  static std::int64_t longestLeaseSeconds(const QString& environment);

  const FirebaseAuthConfig& identity() const { return identity_; }
  const QUrl& apiBase() const { return apiBase_; }
  const QString& environment() const { return environment_; }
  const OfflineGrantPolicy& offlinePolicy() const { return offlinePolicy_; }
  const std::map<QString, QByteArray>& grantKeys() const { return grantKeys_; }

  // The API base is the production origin with an empty or "/" path.
  bool isHostedProduction() const;
  // Grant times are judged on the trusted clock exactly in hosted production.
  bool usesAuthenticatedGrantTime() const { return isHostedProduction(); }

  // The client the whole hosted stack shares; start-up makes it once.
  std::shared_ptr<HttpClient> createHttpClient() const;

  // Whether the service's capabilities document is the hosted production
  // deployment this device, user and business expect; always false outside
  // hosted production.
  bool acceptsHostedDeployment(const Json& capabilities, const QString& deviceId, const QString& shopId,
                               const QString& uid) const;

 private:
  void validate() const;

  FirebaseAuthConfig identity_;
  QUrl apiBase_;
  QString environment_;
  OfflineGrantPolicy offlinePolicy_;
  std::map<QString, QByteArray> grantKeys_;
  HostedDeploymentSettings deployment_;
  std::shared_ptr<HttpClient> testClient_;
};

}  // namespace carvelo
