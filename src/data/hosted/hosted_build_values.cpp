/*
 * Fills the struct of hosted settings from named texts, using one table that ties each name to its
 * member. The texts are copied without being parsed or checked; only the names are.
 */
#include "data/hosted/hosted_build_values.h"

#include "core/support/errors.h"

#include <map>

namespace carvelo {

HostedBuildValues HostedBuildValues::fromNamed(const std::vector<std::pair<std::string, std::string>>& values) {
  HostedBuildValues built;
  // Pointers to members let one loop set them all. A new field needs a row here, or its name is
  // refused as unknown.
  const std::map<std::string, QString HostedBuildValues::*> members = {
      {"FIREBASE_PROJECT_ID", &HostedBuildValues::firebaseProjectId},
      {"FIREBASE_WEB_API_KEY", &HostedBuildValues::firebaseWebApiKey},
      {"CARVELO_SYNC_API", &HostedBuildValues::syncApi},
      {"CARVELO_PRODUCTION_API_ORIGIN", &HostedBuildValues::productionApiOrigin},
      {"CARVELO_STAGING_API_HOST", &HostedBuildValues::stagingApiHost},
      {"CARVELO_SYNC_ENVIRONMENT", &HostedBuildValues::syncEnvironment},
      {"CARVELO_GRANT_KEYS", &HostedBuildValues::grantKeys},
      {"CARVELO_OFFLINE_ACTIONS", &HostedBuildValues::offlineActions},
      {"CARVELO_SHOP_CODES", &HostedBuildValues::shopCodes},
      {"CARVELO_IDENTITY_ACCOUNTS_HOST", &HostedBuildValues::identityAccountsHost},
      {"CARVELO_IDENTITY_TOKEN_HOST", &HostedBuildValues::identityTokenHost},
      {"CARVELO_IDENTITY_ISSUER_HOST", &HostedBuildValues::identityIssuerHost},
      {"CARVELO_ACCESS_REQUEST_ADDRESS", &HostedBuildValues::accessRequestAddress},
  };
  for (const auto& [name, value] : values) {
    const auto member = members.find(name);
    if (member == members.end()) {
      // Throwing discards the values filled so far, so no caller gets a partial result.
      throw ArgumentError(QStringLiteral("Unknown hosted build value %1.").arg(QString::fromStdString(name)));
    }
    // A name given twice keeps its last value.
    built.*(member->second) = QString::fromStdString(value);
  }
  return built;
}

}  // namespace carvelo
