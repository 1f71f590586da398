#include "data/hosted/authenticated_workspace_config.h"

#include "data/hosted/event_loop_wait.h"
#include "data/hosted/fixed_token_provider.h"
#include "data/hosted/hosted_service_fixture.h"
#include "data/hosted/sync_transport.h"
#include "service/data_folder/data_folder.h"
#include "service/support/syncd_process.h"
#include "service/support/test_database.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <csignal>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace carvelo::testing {
namespace authenticated_workspace_config_service_test {

using AuthenticatedWorkspaceConfigServiceTest = HostedServiceTest;

// The values the service prints for a build are a hosted production
// configuration, and the service's capabilities document is the deployment
// it expects, for every role.
TEST_F(AuthenticatedWorkspaceConfigServiceTest, TheServicesClientValuesMakeAHostedProductionItAccepts) {
  const auto printed = clientValues();
  const auto config = AuthenticatedWorkspaceConfig::fromValues(
      HostedBuildValues::fromNamed({printed.begin(), printed.end()}), makeClient());
  ASSERT_TRUE(config.isHostedProduction());
  ASSERT_TRUE(config.grantKeys().count(AuthenticatedWorkspaceConfig::kProductionGrantKeyId));

  const SignedIn user = newUser();
  for (const char* role : {"owner", "manager", "cashier", "inventoryOperator", "viewer"}) {
    SCOPED_TRACE(role);
    const std::string shop = shopWith(user.uid, role);
    const std::string device = approvedDevice(user.uid, shop);
    const SyncTransport sync(config.apiBase(), config.createHttpClient(), fromStd(device), fromStd(shop),
                             std::make_shared<FixedTokenProvider>(fromStd(user.idToken)));
    const Json capabilities = awaitOnEventLoop(sync.capabilities());
    EXPECT_TRUE(config.acceptsHostedDeployment(capabilities, fromStd(device), fromStd(shop), fromStd(user.uid)))
        << capabilities.dump();
    EXPECT_FALSE(config.acceptsHostedDeployment(capabilities, QStringLiteral("another-device"), fromStd(shop),
                                                fromStd(user.uid)));
  }
}

// carvelo-syncd as a shop runs it: `serve` once, then `admin client-values`.
class ClientValuesOfTheProgram : public SyncdFolderTest {
 protected:
  struct Printed {
    std::vector<std::pair<std::string, std::string>> values;  // the "-DNAME='value'" lines
    std::string rest;                                         // anything else the command said
  };

  // Serves once (with the public origin, when given) and answers what client-values prints then.
  Printed servedOnceWith(const std::optional<std::string>& publicOrigin, const std::string& database) {
    std::vector<std::string> serveArguments = {"serve",  "--data-dir", dataFolder_,  "--database",
                                               database, "--listen",   "127.0.0.1:0"};
    if (publicOrigin) serveArguments.insert(serveArguments.end(), {"--public-origin", *publicOrigin});
    SyncdProcess serve(serveArguments);
    EXPECT_TRUE(serve.readUntil("is ready")) << serve.output();
    serveLog_ = serve.output();
    serve.signal(SIGTERM);
    EXPECT_EQ(serve.finish(), 0) << serve.output();
    const Finished printed = runSyncd({"admin", "client-values", "--data-dir", dataFolder_, "--database", database});
    EXPECT_EQ(printed.status, 0) << printed.output;
    Printed result;
    std::istringstream lines(printed.output);
    for (std::string line; std::getline(lines, line);) {
      const std::size_t equals = line.find("='");
      if (line.rfind("-D", 0) == 0 && equals != std::string::npos && line.back() == '\'') {
        result.values.emplace_back(line.substr(2, equals - 2), line.substr(equals + 2, line.size() - equals - 3));
      } else {
        result.rest += line + "\n";
      }
    }
    return result;
  }

  std::string serveLog_;
};

// What the device's own hosted configuration says of a build with these values: "" when it takes them.
std::string deviceRefusal(const std::vector<std::pair<std::string, std::string>>& values) {
  try {
    const auto config = AuthenticatedWorkspaceConfig::fromValues(HostedBuildValues::fromNamed(values));
    return config.isHostedProduction() ? "" : "not hosted production";
  } catch (const CarveloError& error) {
    return toStd(error.message());
  }
}

// The device takes what the service prints unless the service warned, in
// the same words from serve and from client-values, and then names the
// option to set; the default origin is this machine's host name.
TEST_F(ClientValuesOfTheProgram, BuildWhatTheDeviceTakesOrSayWhyNot) {
  const std::optional<std::string> database = testDatabase();
  if (!database) GTEST_SKIP() << "No PostgreSQL cluster (" << kTestClusterVariable << " is not set).";
  char hostName[HOST_NAME_MAX + 1] = {};
  ASSERT_EQ(gethostname(hostName, sizeof hostName - 1), 0);
  const std::string refused = "Production requires the reviewed carvelo-prod project and API origin.";
  const struct {
    std::optional<std::string> publicOrigin;  // none: the default
    std::string origin;
    std::optional<bool> taken;  // none: as the warning says
  } cases[] = {
      {std::nullopt, "https://" + std::string(hostName), std::nullopt},
      {"https://sync.carvelo.test:8443", "https://sync.carvelo.test:8443", true},
      {"https://192.168.1.20:8443", "https://192.168.1.20:8443", true},
      {"https://127.0.0.1:8443", "https://127.0.0.1:8443", false},
      {"https://localhost", "https://localhost", false},
      {"https://[::1]:8443", "https://[::1]:8443", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin);
    const Printed printed = servedOnceWith(c.publicOrigin, *database);
    ASSERT_FALSE(printed.values.empty()) << printed.rest;
    EXPECT_EQ(printed.values.front(), std::make_pair(std::string("CARVELO_SYNC_API"), c.origin));
    const std::string warning = service::refusedOriginWarning(c.origin);
    EXPECT_EQ(printed.rest, warning.empty() ? "" : warning + "\n");
    if (warning.empty()) {
      EXPECT_EQ(serveLog_.find("Desktops built for"), std::string::npos) << serveLog_;
    } else {
      EXPECT_NE(serveLog_.find(warning), std::string::npos) << serveLog_;
    }
    const bool taken = c.taken.value_or(warning.empty());
    EXPECT_EQ(warning.empty(), taken);
    EXPECT_EQ(deviceRefusal(printed.values), taken ? "" : refused);
    if (!taken) {
      EXPECT_NE(warning.find("--public-origin"), std::string::npos) << warning;
    }
  }
}

}  // namespace authenticated_workspace_config_service_test
}  // namespace carvelo::testing
