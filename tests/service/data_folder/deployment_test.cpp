/*
 * Prepares a deployment repeatedly over one data folder and checks what carries over from start to
 * start: the identity keys, the grant key and the certificate paths last given. Both tests go
 * through prepare, which fixes the clock and the public URL and takes a new identity store each
 * time. What a later start has in common with an earlier one must therefore come from the folder.
 */
#include "service/data_folder/deployment.h"

#include "service/data_folder/temporary_folder.h"
#include "service/grants/grant_key.h"
#include "support/memory_identity_store.h"

#include <gtest/gtest.h>

#include <fstream>

namespace carvelo::testing {
namespace deployment_test {

// Every call makes its own memory identity store, so keys that match between two calls can't have
// come from there.
service::Deployment prepare(const std::filesystem::path& root, std::vector<std::string>& log,
                            std::optional<std::filesystem::path> certificate = std::nullopt,
                            std::optional<std::filesystem::path> key = std::nullopt) {
  return service::prepareDeployment(
      service::DataFolder(root), {"https://sync.carvelo.test:8443", std::nullopt, certificate, key},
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

TEST(Deployment, LaterStartsServeTheCertificateAndKeyLastGiven) {
  const TemporaryFolder root;
  const std::filesystem::path data = root.path() / "data";
  const std::filesystem::path certificate = root.path() / "service.pem";
  const std::filesystem::path key = root.path() / "service.key";
  // The contents are no real PEM, so the test relies on preparation not parsing the two files.
  std::ofstream(certificate) << "certificate";
  std::ofstream(key) << "key";
  // The stream creates the file with the default mode; this narrows it to 0600.
  std::filesystem::permissions(key, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::vector<std::string> log;
  EXPECT_TRUE(prepare(data, log).tls.selfSigned);
  // Round 0 gives both paths over a folder that began self-signed; round 1 gives none and must
  // find the same pair.
  for (int start = 0; start < 2; ++start) {
    const service::Deployment deployment =
        start == 0 ? prepare(data, log, certificate, key) : prepare(data, log);  // the second without the options
    EXPECT_FALSE(deployment.tls.selfSigned);
    EXPECT_EQ(deployment.tls.certificateChain, certificate);
    EXPECT_EQ(deployment.tls.privateKey, key);
    EXPECT_EQ(deployment.settings.tls, (service::TlsPaths{certificate, key}));
  }
  // Half a pair is refused even though the folder already remembers a whole one.
  EXPECT_THROW(prepare(data, log, certificate), std::invalid_argument);
  EXPECT_THROW(prepare(data, log, std::nullopt, key), std::invalid_argument);
}

}  // namespace deployment_test
}  // namespace carvelo::testing
