/*
 * Runs SyncTransport against the service itself, from registering a device to the refusals the
 * service sends. The fixture supplies users, shops and the store connection, and each test builds
 * a transport for one shop, device and token.
 */
#include "data/hosted/sync_transport.h"

#include "data/hosted/event_loop_wait.h"
#include "data/hosted/fixed_token_provider.h"
#include "data/hosted/hosted_service_fixture.h"
#include "data/hosted/sync_http_exception.h"
#include "service/store/device_store.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace carvelo::testing {
namespace sync_transport_service_test {

class SyncTransportServiceTest : public HostedServiceTest {
 protected:
  SyncTransport transport(const std::string& shop, const std::string& device, const std::string& token) {
    return SyncTransport(QUrl(QString::fromLatin1(kOrigin)), client_, fromStd(device), fromStd(shop),
                         std::make_shared<FixedTokenProvider>(fromStd(token)));
  }

  // Both the status and the code must match. An exception of another type is not caught here and
  // fails the test by leaving it.
  void expectRefusal(QFuture<Json> future, int status, const std::optional<QString>& code) {
    try {
      awaitOnEventLoop(std::move(future));
      ADD_FAILURE() << "answered";
    } catch (const SyncHttpException& refusal) {
      EXPECT_EQ(refusal.status(), status);
      EXPECT_EQ(refusal.code(), code);
    }
  }

  void SetUp() override {
    HostedServiceTest::SetUp();
    // A skip inside the base SetUp only returns from that function, so it has to be tested for
    // here before a client is made.
    if (!IsSkipped()) client_ = makeClient();
  }

  std::shared_ptr<HttpClient> client_;
};

TEST_F(SyncTransportServiceTest, ADeviceRegistersWaitsForApprovalAndReadsItsSyncState) {
  const SignedIn user = newUser();
  const std::string shop = shopWith(user.uid);
  const std::string device = uniqueId("till");
  const SyncTransport sync = transport(shop, device, user.idToken);

  expectRefusal(sync.registerDevice(QStringLiteral("CARVELO Windows")), 428, QStringLiteral("deviceApprovalRequired"));
  // Approval is written straight to the store, standing in for the owner's decision; the same
  // registration then answers instead of being refused.
  ASSERT_EQ(service::DeviceStore(connection()).approveDevice(shop, device), service::StoreOutcome::done);
  EXPECT_EQ(awaitOnEventLoop(sync.registerDevice(QStringLiteral("CARVELO Windows"))).at("status"), "approved");

  EXPECT_TRUE(awaitOnEventLoop(sync.status()).contains("lastSeq"));
  const Json capabilities = awaitOnEventLoop(sync.capabilities());
  EXPECT_EQ(capabilities.at("role"), "owner");
  EXPECT_EQ(capabilities.at("hostedDeployment").at("deviceId"), device);
}

TEST_F(SyncTransportServiceTest, TheServicesRefusalsArriveWithTheirStatusAndCode) {
  const SignedIn owner = newUser();
  const std::string shop = shopWith(owner.uid);
  const std::string device = approvedDevice(owner.uid, shop);
  const SignedIn stranger = newUser();

  // The stranger's token is valid, so the refusal concerns membership; the next one fails earlier,
  // on the token.
  expectRefusal(transport(shop, device, stranger.idToken).status(), 403, QStringLiteral("notMember"));
  expectRefusal(transport(shop, device, "not-a-token").status(), 401, QStringLiteral("invalidToken"));
}

}  // namespace sync_transport_service_test
}  // namespace carvelo::testing
