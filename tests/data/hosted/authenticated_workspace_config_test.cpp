#include "data/hosted/authenticated_workspace_config.h"

#include "data/hosted/qt_http_client.h"
#include "data/hosted/scripted_http_client.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace carvelo {
namespace authenticated_workspace_config_test {

const QString kEndpoint = QStringLiteral("An explicit trusted HTTPS API endpoint is required.");
const QString kProduction = QStringLiteral("Production requires the reviewed carvelo-prod project and API origin.");
const QString kPinned = QStringLiteral("Production requires signed command grants pinned to carvelo-prod-1.");
const QString kLease = QStringLiteral("Invalid hosted offline lease policy.");
// 32 bytes 0x00..0x1f, base64url without padding.
const QString kKey = QStringLiteral("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8");

HostedBuildValues productionValues() {
  HostedBuildValues values;
  values.firebaseProjectId = QStringLiteral("carvelo-prod");
  values.firebaseWebApiKey = QStringLiteral("AIzaSyA-test-key-0123456789abcdefghijkl");
  values.syncApi = QStringLiteral("https://api.carvelo.test");
  values.productionApiOrigin = QStringLiteral("https://api.carvelo.test");
  values.stagingApiHost = QStringLiteral("staging.carvelo.test");
  values.syncEnvironment = QStringLiteral("production");
  values.grantKeys = QStringLiteral(R"({"carvelo-prod-1":"%1"})").arg(kKey);
  values.offlineActions = QStringLiteral("expense.record,preferences.save,reminder.status");
  values.identityAccountsHost = QStringLiteral("identity.carvelo.test");
  values.identityTokenHost = QStringLiteral("token.carvelo.test");
  values.identityIssuerHost = QStringLiteral("issuer.carvelo.test");
  return values;
}

HostedBuildValues with(std::function<void(HostedBuildValues&)> change) {
  HostedBuildValues values = productionValues();
  change(values);
  return values;
}

TEST(AuthenticatedWorkspaceConfig, TheProductionBuildIsHostedProduction) {
  for (const char* api : {"https://api.carvelo.test", "https://api.carvelo.test/", "https://API.carvelo.test:443/"}) {
    SCOPED_TRACE(api);
    const auto config = AuthenticatedWorkspaceConfig::fromValues(with([&](auto& v) { v.syncApi = api; }));
    EXPECT_TRUE(config.isHostedProduction());
    EXPECT_TRUE(config.usesAuthenticatedGrantTime());
    EXPECT_EQ(config.offlinePolicy().maxDurationSeconds(), 28800);
    ASSERT_EQ(config.grantKeys().size(), 1u);
    EXPECT_EQ(config.grantKeys().at(QStringLiteral("carvelo-prod-1")).size(), 32);
    EXPECT_EQ(config.identity().projectId(), "carvelo-prod");
  }
}

TEST(AuthenticatedWorkspaceConfig, RefusesWithTheFirstFailedRule) {
  struct Case {
    const char* what;
    std::function<void(HostedBuildValues&)> change;
    QString message;
  };
  const std::vector<Case> cases = {
      {"plain HTTP", [](auto& v) { v.syncApi = "http://api.carvelo.test"; }, kEndpoint},
      {"a query", [](auto& v) { v.syncApi = "https://api.carvelo.test/?a=1"; }, kEndpoint},
      {"a fragment", [](auto& v) { v.syncApi = "https://api.carvelo.test/#a"; }, kEndpoint},
      {"user information", [](auto& v) { v.syncApi = "https://me@api.carvelo.test"; }, kEndpoint},
      {"no host", [](auto& v) { v.syncApi = "https:/v1"; }, kEndpoint},
      {"a path below the origin", [](auto& v) { v.syncApi = "https://api.carvelo.test/v2"; }, kProduction},
      {"another origin", [](auto& v) { v.syncApi = "https://api.other.test"; }, kProduction},
      {"another port", [](auto& v) { v.syncApi = "https://api.carvelo.test:8443"; }, kProduction},
      {"a staging project", [](auto& v) { v.firebaseProjectId = "carvelo-staging"; }, kProduction},
      {"the staging host", [](auto& v) { v.syncApi = v.productionApiOrigin = "https://staging.carvelo.test"; },
       kProduction},
      {"a loopback host", [](auto& v) { v.syncApi = v.productionApiOrigin = "https://127.0.0.1"; }, kProduction},
      {"localhost", [](auto& v) { v.syncApi = v.productionApiOrigin = "https://localhost:8443"; }, kProduction},
      {"the IPv6 loopback", [](auto& v) { v.syncApi = v.productionApiOrigin = "https://[::1]:8443"; }, kProduction},
      {"an emulator's host", [](auto& v) { v.syncApi = v.productionApiOrigin = "https://10.0.2.2"; }, kProduction},
      {"no production origin in the build", [](auto& v) { v.productionApiOrigin = ""; }, kProduction},
      {"no carvelo-prod-1 key", [](auto& v) { v.grantKeys = QStringLiteral(R"({"other":"%1"})").arg(kKey); }, kPinned},
      {"an action outside the three", [](auto& v) { v.offlineActions = "expense.record,sale.confirm"; }, kLease},
      {"no offline action", [](auto& v) { v.offlineActions = ",,"; }, kLease},
      {"the 24 hour lease", [](auto& v) { v.syncEnvironment = "development"; }, kLease},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      AuthenticatedWorkspaceConfig::fromValues(with(c.change));
      ADD_FAILURE() << "accepted";
    } catch (const ArgumentError& error) {
      EXPECT_EQ(error.message(), c.message);
    }
  }
}

TEST(AuthenticatedWorkspaceConfig, BuildValuesOfTheWrongFormAreFormatErrors) {
  const std::vector<std::function<void(HostedBuildValues&)>> changes = {
      [](auto& v) { v.grantKeys = ""; },
      [](auto& v) { v.grantKeys = "[]"; },
      [](auto& v) { v.grantKeys = "{"; },
      [](auto& v) { v.grantKeys = R"({"carvelo-prod-1":7})"; },
      [](auto& v) { v.grantKeys = R"({"carvelo-prod-1":"a+b/"})"; },
      [](auto& v) { v.grantKeys = R"({"carvelo-prod-1":"abcde"})"; },
      [](auto& v) { v.syncApi = "https://api.carvelo.test/%zz"; },
  };
  for (const auto& change : changes) EXPECT_THROW(AuthenticatedWorkspaceConfig::fromValues(with(change)), FormatError);
  // The identity project's own refusal.
  EXPECT_THROW(AuthenticatedWorkspaceConfig::fromValues(with([](auto& v) { v.firebaseWebApiKey = "short"; })),
               ArgumentError);
}

TEST(AuthenticatedWorkspaceConfig, DecodesItsValuesLeniently) {
  const auto config = AuthenticatedWorkspaceConfig::fromValues(with([](auto& v) {
    v.grantKeys = QStringLiteral(R"({"carvelo-prod-1":"%1=","carvelo-prod-0":"%1"})").arg(kKey);
    v.offlineActions = ",reminder.status,,expense.record,";
  }));
  EXPECT_EQ(config.grantKeys().at(QStringLiteral("carvelo-prod-1")),
            config.grantKeys().at(QStringLiteral("carvelo-prod-0")));
  EXPECT_EQ(config.offlinePolicy().offlineActions(),
            (QStringList{QStringLiteral("reminder.status"), QStringLiteral("expense.record")}));
}

TEST(AuthenticatedWorkspaceConfig, OutsideProductionOnlyTheEndpointRuleHolds) {
  const auto development = AuthenticatedWorkspaceConfig::fromValues(with([](auto& v) {
    v.syncEnvironment = "development";
    v.syncApi = "https://dev.carvelo.test/base";
    v.offlineActions = "sale.confirm";
    v.grantKeys = "{}";
  }));
  EXPECT_FALSE(development.isHostedProduction());
  EXPECT_FALSE(development.usesAuthenticatedGrantTime());
  EXPECT_EQ(development.offlinePolicy().maxDurationSeconds(), 86400);
}

TEST(AuthenticatedWorkspaceConfig, ATestClientGivenToTheConfigurationIsTheOneClient) {
  auto scripted = std::make_shared<testing::ScriptedHttpClient>();
  EXPECT_EQ(AuthenticatedWorkspaceConfig::fromValues(productionValues(), scripted).createHttpClient(), scripted);
  const auto platform = AuthenticatedWorkspaceConfig::fromValues(productionValues()).createHttpClient();
  EXPECT_NE(dynamic_cast<QtHttpClient*>(platform.get()), nullptr);
}

TEST(HostedBuildValues, TakesTheBuildNamesAndRefusesUnknownOnes) {
  const HostedBuildValues values =
      HostedBuildValues::fromNamed({{"CARVELO_SYNC_API", "https://a.test"}, {"CARVELO_SHOP_CODES", "x"}});
  EXPECT_EQ(values.syncApi, "https://a.test");
  EXPECT_EQ(values.shopCodes, "x");
  EXPECT_THROW(HostedBuildValues::fromNamed({{"CARVELO_SYNC_APII", "https://a.test"}}), ArgumentError);
}

Json capabilities() {
  return Json::parse(R"({
    "v2Ready": true, "ledgerMode": "v2", "timezone": "Asia/Kathmandu", "bootstrap": "journalReplayPinnedV2",
    "supportedOperationTypes": ["ledger.commit.v2"],
    "allowedCommands": ["medicine.register", "medicine.edit", "batch.register", "purchase.confirm", "sale.confirm",
                        "party.save", "payment.record", "expense.record", "stock.adjust", "return.record",
                        "expense.reverse"],
    "role": "owner", "extra": {"ignored": true},
    "hostedDeployment": {"contract": "carvelo-hosted-ledger-v2-r4", "firebaseProject": "carvelo-prod",
                         "uid": "user-1", "shopId": "shop-1", "deviceId": "device-1"}})");
}

TEST(AuthenticatedWorkspaceConfig, AcceptsOnlyTheExpectedHostedDeployment) {
  struct Case {
    const char* what;
    std::function<void(Json&)> change;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"the expected document", [](Json&) {}, true},
      {"an empty ledger", [](Json& c) { c["ledgerMode"] = "empty"; }, true},
      {"a cashier with any command list", [](Json& c) { c["role"] = "cashier", c["allowedCommands"] = Json::array(); },
       true},
      {"a manager with every command", [](Json& c) { c["role"] = "manager"; }, true},
      {"an owner without one command", [](Json& c) { c["allowedCommands"].erase(10); }, false},
      {"an unknown role", [](Json& c) { c["role"] = "auditor"; }, false},
      {"not v2 ready", [](Json& c) { c["v2Ready"] = false; }, false},
      {"a v2Ready text", [](Json& c) { c["v2Ready"] = "true"; }, false},
      {"another ledger mode", [](Json& c) { c["ledgerMode"] = "v1"; }, false},
      {"another time zone", [](Json& c) { c["timezone"] = "UTC"; }, false},
      {"another bootstrap", [](Json& c) { c["bootstrap"] = "snapshot"; }, false},
      {"no v2 operations", [](Json& c) { c["supportedOperationTypes"] = Json::array({"ledger.commit"}); }, false},
      {"commands not a list", [](Json& c) { c["allowedCommands"] = "all"; }, false},
      {"another contract", [](Json& c) { c["hostedDeployment"]["contract"] = "carvelo-hosted-ledger-v2-r3"; }, false},
      {"another project", [](Json& c) { c["hostedDeployment"]["firebaseProject"] = "carvelo-dev"; }, false},
      {"another user", [](Json& c) { c["hostedDeployment"]["uid"] = "user-2"; }, false},
      {"another business", [](Json& c) { c["hostedDeployment"]["shopId"] = "shop-2"; }, false},
      {"another device", [](Json& c) { c["hostedDeployment"]["deviceId"] = "device-2"; }, false},
      {"no deployment", [](Json& c) { c.erase("hostedDeployment"); }, false},
  };
  const auto production = AuthenticatedWorkspaceConfig::fromValues(productionValues());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Json document = capabilities();
    c.change(document);
    EXPECT_EQ(production.acceptsHostedDeployment(document, QStringLiteral("device-1"), QStringLiteral("shop-1"),
                                                 QStringLiteral("user-1")),
              c.accepted);
  }
  const auto development = AuthenticatedWorkspaceConfig::fromValues(with([](auto& v) {
    v.syncEnvironment = "development";
    v.syncApi = "https://dev.carvelo.test";
  }));
  EXPECT_FALSE(development.acceptsHostedDeployment(capabilities(), QStringLiteral("device-1"), QStringLiteral("shop-1"),
                                                   QStringLiteral("user-1")));
}

}  // namespace authenticated_workspace_config_test
}  // namespace carvelo
