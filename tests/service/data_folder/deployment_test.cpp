#include "service/data_folder/deployment.h"

#include "service/data_folder/temporary_folder.h"
#include "service/grants/grant_key.h"
#include "support/memory_identity_store.h"

#include <gtest/gtest.h>

namespace carvelo::testing {
namespace deployment_test {

service::Deployment prepare(const std::filesystem::path& root, std::vector<std::string>& log) {
  return service::prepareDeployment(
      service::DataFolder(root), {"https://sync.carvelo.test:8443", std::nullopt, std::nullopt, std::nullopt},
      std::make_shared<service::MemoryIdentityStore>(), [] { return std::int64_t{1'800'000'000}; },
      [&](std::string_view line) { log.emplace_back(line); });
}

TEST(Deployment, EveryStartServesWithTheKeysOfTheFirst) {
  const TemporaryFolder root;
  std::vector<std::string> log;
  const service::Deployment first = prepare(root.path(), log);
  const service::Deployment later = prepare(root.path(), log);
  for (const service::Deployment* deployment : {&first, &later}) {
    EXPECT_EQ(deployment->identity->issuer(), "https://sync.carvelo.test:8443/carvelo-prod");
    EXPECT_EQ(deployment->identity->config().webApiKey, first.settings.webApiKey);
    EXPECT_TRUE(deployment->tls.selfSigned);
  }
  EXPECT_EQ(later.identity->keysDocument(), first.identity->keysDocument());
  EXPECT_EQ(later.grantKey.publicKeyText(), first.grantKey.publicKeyText());
  EXPECT_EQ(log.size(), 2u) << "one certificate warning per start";
}

}  // namespace deployment_test
}  // namespace carvelo::testing
