#include "data/hosted/authenticated_workspace_config.h"

#include "data/hosted/event_loop_wait.h"
#include "data/hosted/fixed_token_provider.h"
#include "data/hosted/hosted_service_fixture.h"
#include "data/hosted/sync_transport.h"

#include <gtest/gtest.h>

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

}  // namespace authenticated_workspace_config_service_test
}  // namespace carvelo::testing
