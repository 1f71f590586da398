#pragma once

#include <QString>

#include <string>
#include <utility>
#include <vector>

namespace carvelo {

// The build-time values of the hosted mode as texts, each named as the
// CMake cache variable that carries it (the names `carvelo-syncd admin
// client-values` prints). An empty text is a value the build did not set.
struct HostedBuildValues {
  QString firebaseProjectId;     // FIREBASE_PROJECT_ID
  QString firebaseWebApiKey;     // FIREBASE_WEB_API_KEY
  QString syncApi;               // CARVELO_SYNC_API
  QString productionApiOrigin;   // CARVELO_PRODUCTION_API_ORIGIN
  QString stagingApiHost;        // CARVELO_STAGING_API_HOST
  QString syncEnvironment;       // CARVELO_SYNC_ENVIRONMENT
  QString grantKeys;             // CARVELO_GRANT_KEYS
  QString offlineActions;        // CARVELO_OFFLINE_ACTIONS
  QString shopCodes;             // CARVELO_SHOP_CODES
  QString identityAccountsHost;  // CARVELO_IDENTITY_ACCOUNTS_HOST
  QString identityTokenHost;     // CARVELO_IDENTITY_TOKEN_HOST
  QString identityIssuerHost;    // CARVELO_IDENTITY_ISSUER_HOST
  QString accessRequestAddress;  // CARVELO_ACCESS_REQUEST_ADDRESS

  // From (name, value) pairs; an unknown name is an ArgumentError, so a
  // misspelt value cannot pass unnoticed. Names not given stay empty.
  static HostedBuildValues fromNamed(const std::vector<std::pair<std::string, std::string>>& values);
};

}  // namespace carvelo
