#pragma once

#include <QString>
#include <QUrl>

namespace carvelo {

// Where the identity service answers: each "host[:port]", build settings of
// the deployment (the accounts and token endpoints, and the host in the
// tokens' issuer).
struct IdentityHosts {
  QString accounts;
  QString token;
  QString issuer;
};

// The identity project the device signs users in with; validated when made.
class FirebaseAuthConfig {
 public:
  // An ArgumentError "Configure a Firebase project ID and public Web API
  // key." unless both match their patterns and the hosts form addresses.
  FirebaseAuthConfig(QString projectId, QString webApiKey, IdentityHosts hosts);

  const QString& projectId() const { return projectId_; }
  const QString& webApiKey() const { return webApiKey_; }
  const IdentityHosts& hosts() const { return hosts_; }

  QUrl signInUri() const;
  QUrl passwordResetUri() const;
  QUrl refreshUri() const;
  // The `iss` every identity token of the project carries.
  QString issuer() const;
  // The secure-store entry of the refresh token.
  QString storageKey() const;

 private:
  QUrl endpoint(const QString& host, const QString& path) const;

  QString projectId_;
  QString webApiKey_;
  IdentityHosts hosts_;
};

}  // namespace carvelo
