/*
 * Builds one made-up identity project and the tokens and answers of its service, for tests that
 * supply those answers themselves. The config, the build values and the token claims repeat the
 * same project and issuer host as literals, so a change to one has to be made in the others. Both
 * kinds of answer wrap a token made from header and claims.
 */
#pragma once

#include "core/support/json.h"
#include "data/hosted/firebase_auth_config.h"
#include "data/hosted/hosted_build_values.h"
#include "data/hosted/identity_answer.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstdint>
#include <string>

namespace carvelo::testing {

inline constexpr std::int64_t kTestNow = 1765000000;  // seconds since the epoch
inline const Instant kTestInstant{std::chrono::seconds(kTestNow)};

inline FirebaseAuthConfig testAuthConfig() {
  return FirebaseAuthConfig(QStringLiteral("carvelo-prod"), QStringLiteral("AIzaTestKey_0123456789-abcdefghijklmno"),
                            {QStringLiteral("accounts.carvelo.test"), QStringLiteral("token.carvelo.test"),
                             QStringLiteral("issuer.carvelo.test")});
}

// The build values that name the same identity project.
inline HostedBuildValues identityValues() {
  HostedBuildValues values;
  values.firebaseProjectId = QStringLiteral("carvelo-prod");
  values.firebaseWebApiKey = QStringLiteral("AIzaTestKey_0123456789-abcdefghijklmno");
  values.identityAccountsHost = QStringLiteral("accounts.carvelo.test");
  values.identityTokenHost = QStringLiteral("token.carvelo.test");
  values.identityIssuerHost = QStringLiteral("issuer.carvelo.test");
  return values;
}

// Token parts use the URL alphabet without padding: "a" becomes "YQ", not "YQ==".
inline std::string base64url(const std::string& text) {
  return QByteArray::fromStdString(text)
      .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
      .toStdString();
}

// An identity token of the form the service issues (the signature is not checked on the device).
inline std::string identityToken(const Json& header, const Json& claims, const std::string& signature = "c2ln") {
  // The signature is appended as given, unlike the other two parts, so a caller passes text that
  // is already encoded.
  return base64url(header.dump()) + "." + base64url(claims.dump()) + "." + signature;
}

inline Json tokenHeader() { return {{"alg", "RS256"}, {"kid", "key-1"}, {"typ", "JWT"}}; }

// The default lifetime is one hour, from 1765000000 to 1765003600. A test shifts iat or exp to get
// a token that is expired or not yet valid at kTestInstant.
inline Json tokenClaims(const std::string& uid, std::int64_t iat = kTestNow, std::int64_t exp = kTestNow + 3600) {
  return {{"iss", "https://issuer.carvelo.test/carvelo-prod"},
          {"aud", "carvelo-prod"},
          {"sub", uid},
          {"iat", iat},
          {"exp", exp}};
}

// Null claims stand for the usual ones of `uid`. Given claims replace them whole while localId
// stays `uid`, so a test can make the token and the answer disagree.
inline Json signInAnswer(const std::string& uid, const std::string& refreshToken = "refresh-1",
                         const Json& claims = nullptr) {
  return {{"idToken", identityToken(tokenHeader(), claims.is_null() ? tokenClaims(uid) : claims)},
          {"refreshToken", refreshToken},
          {"localId", uid},
          {"expiresIn", "3600"}};
}

// Treats claims as signInAnswer does, but with the refresh endpoint's snake_case keys. The
// different default token lets a test tell a replaced refresh token from the first.
inline Json refreshAnswer(const std::string& uid, const std::string& refreshToken = "refresh-2",
                          const Json& claims = nullptr) {
  return {{"id_token", identityToken(tokenHeader(), claims.is_null() ? tokenClaims(uid) : claims)},
          {"refresh_token", refreshToken},
          {"user_id", uid},
          {"expires_in", "3600"},
          {"token_type", "Bearer"}};
}

}  // namespace carvelo::testing
