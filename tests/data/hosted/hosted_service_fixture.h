#pragma once

#include "data/hosted/loopback_service_client.h"
#include "service/app/sync_service.h"
#include "service/data_folder/deployment.h"
#include "service/data_folder/temporary_folder.h"
#include "service/support/test_certificates.h"
#include "service/support/test_database.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace carvelo::testing {

// carvelo-syncd in this process over the test database, on 127.0.0.1
// port 0, presenting a test CA's certificate for "api.carvelo.test"; the
// device reaches it through LoopbackServiceClient.
class HostedServiceTest : public DatabaseTest {
 protected:
  static constexpr const char* kOrigin = "https://api.carvelo.test";
  static constexpr const char* kPassword = "correct horse battery";

  void SetUp() override;
  void TearDown() override;

  // A stopped service starts again on its port, where the clients made before still reach it.
  void restartService();
  std::unique_ptr<LoopbackServiceClient> makeClient() const;
  // The build values `carvelo-syncd admin client-values` prints for this deployment.
  std::map<std::string, std::string> clientValues() const;

  struct SignedIn {
    std::string uid;
    std::string email;
    std::string idToken;
    std::string refreshToken;
  };
  // A new account of the built-in identity, signed in.
  SignedIn newUser();
  // A new approved shop with the user as a member in the role.
  std::string shopWith(const std::string& uid, const std::string& role = "owner");
  // A device of the user in the shop (a new one unless named), approved.
  std::string approvedDevice(const std::string& uid, const std::string& shopId, std::string deviceId = {});

  void startService(std::uint16_t port);

  TemporaryFolder folder_;
  service::testing::TestCertificateAuthority authority_;
  std::optional<service::Deployment> deployment_;
  std::unique_ptr<service::SyncService> service_;
};

}  // namespace carvelo::testing
