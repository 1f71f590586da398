#pragma once

// The values of a hosted production build and each way a build's values are
// refused, for the tests of a signed-in start.

#include "data/hosted/hosted_build_values.h"

#include <QString>

#include <functional>
#include <vector>

namespace carvelo::testing {

// 32 bytes 0x00..0x1f, base64url without padding.
inline const QString kPinnedGrantKey = QStringLiteral("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8");

inline HostedBuildValues productionValues() {
  HostedBuildValues values;
  values.firebaseProjectId = QStringLiteral("carvelo-prod");
  values.firebaseWebApiKey = QStringLiteral("AIzaSyA-test-key-0123456789abcdefghijkl");
  values.syncApi = QStringLiteral("https://api.carvelo.test");
  values.productionApiOrigin = QStringLiteral("https://api.carvelo.test");
  values.syncEnvironment = QStringLiteral("production");
  values.grantKeys = QStringLiteral(R"({"carvelo-prod-1":"%1"})").arg(kPinnedGrantKey);
  values.offlineActions = QStringLiteral("expense.record,preferences.save,reminder.status");
  values.shopCodes = QStringLiteral(",brel001,,brel002,");
  values.identityAccountsHost = QStringLiteral("api.carvelo.test");
  values.identityTokenHost = QStringLiteral("api.carvelo.test");
  values.identityIssuerHost = QStringLiteral("api.carvelo.test");
  return values;
}

struct ValueRefusal {
  const char* name;
  std::function<void(HostedBuildValues&)> change;
};

inline std::vector<ValueRefusal> valueRefusals() {
  return {
      {"no values at all", [](HostedBuildValues& v) { v = HostedBuildValues(); }},
      {"plain HTTP", [](HostedBuildValues& v) { v.syncApi = "http://api.carvelo.test"; }},
      {"no API", [](HostedBuildValues& v) { v.syncApi = ""; }},
      {"a loopback API in production",
       [](HostedBuildValues& v) { v.syncApi = v.productionApiOrigin = "https://127.0.0.1"; }},
      {"another origin than production's", [](HostedBuildValues& v) { v.syncApi = "https://api.other.test"; }},
      {"grant keys that are not JSON", [](HostedBuildValues& v) { v.grantKeys = "{"; }},
      {"a grant key that is not base64url",
       [](HostedBuildValues& v) { v.grantKeys = QStringLiteral(R"({"carvelo-prod-1":"a*b"})"); }},
      {"no pinned grant key",
       [](HostedBuildValues& v) { v.grantKeys = QStringLiteral(R"({"k":"%1"})").arg(kPinnedGrantKey); }},
      {"no offline action", [](HostedBuildValues& v) { v.offlineActions = ""; }},
      {"an unknown offline action", [](HostedBuildValues& v) { v.offlineActions = "sale.confirm"; }},
      {"a staging project in production", [](HostedBuildValues& v) { v.firebaseProjectId = "carvelo-staging"; }},
      {"an API carrying a user", [](HostedBuildValues& v) { v.syncApi = "https://user@api.carvelo.test"; }},
      {"a short web API key", [](HostedBuildValues& v) { v.firebaseWebApiKey = "short"; }},
      {"no identity hosts", [](HostedBuildValues& v) { v.identityAccountsHost = v.identityTokenHost = ""; }},
  };
}

}  // namespace carvelo::testing
