/*
 * Runs the sync service inside the test process over the test database and lets tests stop and
 * start it. SetUp writes a certificate, prepares one deployment and starts a server from it;
 * restarts replace the server but keep that deployment, so its identity and keys stay the same.
 * The account, shop and device helpers go straight to the identity and the stores instead of over
 * HTTP. Tests chain them: a user first, then a shop for its uid, then a device for both.
 */
#include "data/hosted/hosted_service_fixture.h"

#include "app/event_loop_support.h"
#include "service/admin/client_values.h"
#include "service/store/device_store.h"
#include "service/store/pg_identity_store.h"
#include "service/store/shop_store.h"

#include <chrono>
#include <variant>

namespace carvelo::testing {

void HostedServiceTest::SetUp() {
  DatabaseTest::SetUp();
  // When the base set-up skips the test, nothing below is built and service_ stays null, which the
  // reset in TearDown tolerates.
  if (IsSkipped()) return;
  ensureApplication();
  const auto certificate = folder_.path() / "tls-certificate.pem";
  const auto key = folder_.path() / "tls-key.pem";
  const service::testing::PemCredentials credentials = authority_.issueServiceCertificate();
  service::testing::writePemFile(certificate, credentials.certificate);
  service::testing::writePemFile(key, credentials.privateKey);
  // The deployment receives the paths of the PEM files, not their contents, so both are written
  // before this call.
  deployment_ = service::prepareDeployment(service::DataFolder(folder_.path() / "data"),
                                           {kOrigin, std::nullopt, certificate, key},
                                           std::make_shared<service::PgIdentityStore>(connectionString()),
                                           service::systemUnixClock(), [](std::string_view) {});
  // Port 0 lets the operating system pick a free port; service_->port() tells which one it was.
  startService(0);
}

// Needs deployment_ to be set, as it is dereferenced unchecked. Only the port varies between
// calls: 0 for a fresh one, or an earlier port to come back where clients expect the service.
void HostedServiceTest::startService(std::uint16_t port) {
  service::HttpServerOptions options;
  options.port = port;
  options.ioThreads = 1;
  options.workerThreads = 2;
  options.stopTimeout = std::chrono::seconds(2);
  service_ = std::make_unique<service::SyncService>(
      *deployment_,
      service::SyncService::Config{connectionString(), options, "", [](const service::ServerLogLine&) {}});
  service_->start();
}

void HostedServiceTest::restartService() {
  // Read before the reset, since the number is gone once the service object is destroyed. The
  // reset then ends the old server before a new one asks for the same port.
  const std::uint16_t port = service_->port();
  service_.reset();
  startService(port);
}

void HostedServiceTest::TearDown() {
  // The service goes first, so that no server is still running over the database when the base
  // class tears down.
  service_.reset();
  DatabaseTest::TearDown();
}

// The client is given the port of the moment, so a service must exist when this is called.
std::unique_ptr<LoopbackServiceClient> HostedServiceTest::makeClient() const {
  return std::make_unique<LoopbackServiceClient>(service_->port(), authority_.certificatePem());
}

std::map<std::string, std::string> HostedServiceTest::clientValues() const {
  std::map<std::string, std::string> values;
  for (auto& [name, value] : service::clientValues(deployment_->settings, deployment_->grantKey.publicKeyText())) {
    values[name] = value;
  }
  return values;
}

HostedServiceTest::SignedIn HostedServiceTest::newUser() {
  const std::string email = uniqueId("user") + "@shop.example";
  const auto added = deployment_->identity->addUser(email, kPassword);
  EXPECT_TRUE(std::holds_alternative<std::string>(added));
  const auto outcome = deployment_->identity->signIn(email, kPassword, "127.0.0.1");
  const auto* tokens = std::get_if<service::IssuedTokens>(&outcome);
  // A refused sign-in records a failure but doesn't stop the test, which goes on with empty
  // strings in every member.
  if (!tokens) {
    ADD_FAILURE() << "The built-in identity refused the new user.";
    return {};
  }
  return {tokens->uid, email, tokens->idToken, tokens->refreshToken};
}

// The steps are checked with EXPECT, so the id is returned even when one fails; the failure is
// then reported here as well as wherever the test trips over it.
std::string HostedServiceTest::shopWith(const std::string& uid, const std::string& role) {
  const std::string shop = uniqueId("shop");
  service::ShopStore shops(connection());
  EXPECT_EQ(shops.createShop(shop, "Corner Pharmacy"), service::StoreOutcome::done);
  EXPECT_EQ(shops.approveShop(shop), service::StoreOutcome::done);
  EXPECT_EQ(shops.addMember(shop, uid, role), service::StoreOutcome::done);
  return shop;
}

// Registration comes before approval, because approval names the device by the shop and id just
// registered.
std::string HostedServiceTest::approvedDevice(const std::string& uid, const std::string& shopId, std::string deviceId) {
  if (deviceId.empty()) deviceId = uniqueId("device");
  service::DeviceStore devices(connection());
  EXPECT_EQ(devices.registerDevice(shopId, deviceId, uid, "CARVELO Windows").outcome, service::StoreOutcome::done);
  EXPECT_EQ(devices.approveDevice(shopId, deviceId), service::StoreOutcome::done);
  return deviceId;
}

}  // namespace carvelo::testing
