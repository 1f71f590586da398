#include "app/session/hosted_configuration.h"

#include <gtest/gtest.h>

namespace carvelo {
namespace hosted_configuration_test {

// The test build sets no hosted values: it has no hosted production, and
// the sync mode's start-up fails on the configuration.
TEST(HostedConfiguration, ABuildWithoutHostedValuesHasNoHostedConfiguration) {
  const HostedBuildValues values = hostedBuildValuesFromDefines();
  EXPECT_EQ(values.syncEnvironment, "production");
  EXPECT_TRUE(values.syncApi.isEmpty());
  EXPECT_TRUE(values.productionApiOrigin.isEmpty());
  EXPECT_THROW(authenticatedWorkspaceConfigFromDefines(), FormatError);
}

}  // namespace hosted_configuration_test
}  // namespace carvelo
