/*
 * Checks the project settings once, in the constructor, and then builds the service addresses, the
 * issuer and the storage key from them. The builders insert the texts as they stand and rely on
 * those checks having passed.
 */
#include "data/hosted/firebase_auth_config.h"

#include "core/support/errors.h"

#include <QRegularExpression>

namespace carvelo {

namespace {

bool matches(const QString& pattern, const QString& text) {
  return QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(text).hasMatch();
}

// "host[:port]" and nothing else: no user information, path or query can
// ride along into the addresses.
bool isAuthority(const QString& authority) {
  if (authority.isEmpty()) return false;
  // With a scheme in front, QUrl splits the text into parts: "u@host" shows user information and
  // "host/x" a path, and both are refused.
  const QUrl url(QStringLiteral("https://") + authority, QUrl::StrictMode);
  return url.isValid() && !url.host().isEmpty() && url.userInfo().isEmpty() && url.path().isEmpty() &&
         !url.hasQuery() && !url.hasFragment();
}

}  // namespace

FirebaseAuthConfig::FirebaseAuthConfig(QString projectId, QString webApiKey, IdentityHosts hosts)
    : projectId_(std::move(projectId)), webApiKey_(std::move(webApiKey)), hosts_(std::move(hosts)) {
  // First and last character plus 4 to 28 between them make a project ID of 6 to 30 characters
  // that cannot end in a hyphen.
  if (!matches(QStringLiteral("[a-z][a-z0-9-]{4,28}[a-z0-9]"), projectId_) ||
      !matches(QStringLiteral("[A-Za-z0-9_-]{10,200}"), webApiKey_) || !isAuthority(hosts_.accounts) ||
      !isAuthority(hosts_.token) || !isAuthority(hosts_.issuer)) {
    throw ArgumentError(QStringLiteral("Configure a Firebase project ID and public Web API key."));
  }
}

QUrl FirebaseAuthConfig::endpoint(const QString& host, const QString& path) const {
  // The key needs no escaping in the query, because its pattern admits just letters, digits, "_"
  // and "-".
  return QUrl(QStringLiteral("https://%1%2?key=%3").arg(host, path, webApiKey_), QUrl::StrictMode);
}

QUrl FirebaseAuthConfig::signInUri() const {
  return endpoint(hosts_.accounts, QStringLiteral("/v1/accounts:signInWithPassword"));
}

QUrl FirebaseAuthConfig::passwordResetUri() const {
  return endpoint(hosts_.accounts, QStringLiteral("/v1/accounts:sendOobCode"));
}

QUrl FirebaseAuthConfig::refreshUri() const { return endpoint(hosts_.token, QStringLiteral("/v1/token")); }

QString FirebaseAuthConfig::issuer() const { return QStringLiteral("https://%1/%2").arg(hosts_.issuer, projectId_); }

QString FirebaseAuthConfig::storageKey() const {
  // Holding the project ID, the entry differs between projects, so one project's token is not read
  // for another.
  return QStringLiteral("carvelo.firebase.production.%1.refresh.v1").arg(projectId_);
}

}  // namespace carvelo
