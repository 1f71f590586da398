/*
 * Runs the device side of offline grants against a real service: fetching a grant and evidence,
 * verifying them, and authorizing writes from what was stored. SetUp creates a user, a shop and an
 * approved device, then an endpoint that signs in with that user's token. Tests either use the
 * endpoint and a verifier directly or go through a workspace from open(), which has to be renewed
 * online before it can authorize anything. The viewer fixture reuses all of this with another
 * role.
 */
#include "data/auth/offline_grant_exception.h"
#include "data/hosted/event_loop_wait.h"
#include "data/hosted/hosted_service_fixture.h"
#include "data/hosted/offline_grant_endpoint.h"
#include "data/hosted/secure_authorized_workspace.h"
#include "data/hosted/sync_http_exception.h"
#include "data/hosted/workspace_test_support.h"
#include "service/store/shop_store.h"

#include <gtest/gtest.h>

namespace carvelo::testing {
namespace offline_grant_service_test {

class FixedToken : public IdentityTokenProvider {
 public:
  explicit FixedToken(const std::string& token) : token_(QString::fromStdString(token)) {}
  QFuture<QString> idToken() override { return readyFuture(token_); }

 private:
  QString token_;
};

// The device's grant stack against carvelo-syncd over TLS, with the keys
// and offline actions the deployment hands to device builds.
class OfflineGrantServiceTest : public HostedServiceTest {
 protected:
  void SetUp() override {
    HostedServiceTest::SetUp();
    // A skip in the base SetUp only returns from that function, so without this check the lines
    // below would run with no service to talk to.
    if (IsSkipped()) return;
    user_ = newUser();
    // The order is fixed by the ids: the shop needs the user, and the device needs both.
    shop_ = QString::fromStdString(shopWith(user_.uid, role()));
    device_ = QString::fromStdString(approvedDevice(user_.uid, shop_.toStdString()));
    uid_ = QString::fromStdString(user_.uid);
    client_ = makeClient();
    token_ = std::make_unique<FixedToken>(user_.idToken);
    endpoint_ = std::make_unique<OfflineGrantEndpoint>(QUrl(QString::fromLatin1(kOrigin)), *token_, *client_);
  }

  // Called from SetUp rather than from a constructor, so an override in a derived fixture decides
  // the role the shop is created with.
  virtual std::string role() const { return "owner"; }

  // The actions come as one comma-separated value from the deployment's client settings. 86400
  // seconds allows leases of up to one day.
  OfflineGrantPolicy policy() const {
    return OfflineGrantPolicy(QString::fromStdString(clientValues().at("CARVELO_OFFLINE_ACTIONS")).split(','), 86400);
  }
  // Pins a single key under the id the deployment signs with, so an envelope naming another id
  // finds no key.
  std::map<QString, QByteArray> pinnedKeys() const {
    return {{QString::fromStdString(deployment_->settings.grantKeyId),
             QByteArray::fromStdString(deployment_->grantKey.publicKeyBytes())}};
  }
  std::shared_ptr<SecureAuthorizedWorkspace> open() {
    return SecureAuthorizedWorkspace::secure(
        pinnedKeys(), policy(), shop_, QStringLiteral("carvelo.cloud.r.offline.v1"), uid_, true, entries_.entry());
  }

  SignedIn user_;
  QString uid_;
  QString shop_;
  QString device_;
  // endpoint_ is built on *client_ and *token_ and is declared after them; members are destroyed
  // in reverse order, so it goes first.
  std::unique_ptr<LoopbackServiceClient> client_;
  std::unique_ptr<FixedToken> token_;
  std::unique_ptr<OfflineGrantEndpoint> endpoint_;
  MemoryEntries entries_;
};

const QString kExpense = QStringLiteral("expense.record");

TEST_F(OfflineGrantServiceTest, TheServicesGrantVerifiesAndATamperedOneDoesNot) {
  // The grant first: verified at the evidence's time, it must not have been
  // issued in a later second.
  const std::string envelope = awaitOnEventLoop(endpoint_->fetch(device_, shop_)).toStdString();
  const AuthenticatedAuthorizationEvidence evidence = awaitOnEventLoop(endpoint_->fetchEvidence(device_, shop_, uid_));
  EXPECT_EQ(evidence.role, "owner");
  MemoryEntry entry;
  auto store = std::make_shared<OfflineGrantStore>(entry.reader(), entry.writer());
  // The verifier looks for evidence in this store, so it has to be recorded before the first
  // verification.
  store->recordOnlineEvidence(evidence);
  const OfflineGrantVerifier verifier(pinnedKeys(), policy(), store);
  // Writes the envelope out again for every candidate. The signed text is a string inside it, so
  // parsing and dumping leave that text as it was.
  const auto verify = [&](const Json& candidate) {
    return grantRefusal([&] {
      verifier.verify(QString::fromStdString(candidate.dump()), kExpense, device_, evidence.serverTime, shop_, uid_);
    });
  };

  const Json signedByService = Json::parse(envelope);
  EXPECT_EQ(verify(signedByService), "");
  Json tampered = signedByService;
  std::string payload = tampered["payload"].get<std::string>();
  // Swaps in a character that is certain to differ: 'e' becomes 'A', and 'A' becomes 'B'. Both
  // belong to the base64url alphabet, so the text still decodes and the signature check is what
  // refuses it.
  payload[5] = payload[5] == 'A' ? 'B' : 'A';
  tampered["payload"] = payload;
  EXPECT_EQ(verify(tampered), "invalidSignature");
  tampered = signedByService;
  std::string signature = tampered["signature"].get<std::string>();
  // The first character carries no spare bits, so changing it changes the decoded signature; the
  // last one could fail as badly encoded instead.
  signature[0] = signature[0] == 'A' ? 'B' : 'A';
  tampered["signature"] = signature;
  EXPECT_EQ(verify(tampered), "invalidSignature");
  // Starts again from the original, leaving the key id as the only difference.
  tampered = signedByService;
  tampered["kid"] = "carvelo-prod-2";
  EXPECT_EQ(verify(tampered), "unknownKey");
}

TEST_F(OfflineGrantServiceTest, ARenewedGrantAuthorizesWritesWithTheServiceStopped) {
  const auto workspace = open();
  awaitOnEventLoop(workspace->renew(kExpense, device_, *endpoint_));
  // From here on authorize can only work from what the renewal stored on the device.
  service_->stop();
  const CommandAuthorizationPtr authorization = awaitResult(workspace->authorize(kExpense, uid_, device_, shop_));
  EXPECT_EQ(authorization->grantRole(), "owner");
  EXPECT_NO_THROW(authorization->check(kExpense, uid_, device_, shop_));
  // A renewal that cannot reach the service keeps the grant.
  EXPECT_THROW(awaitOnEventLoop(workspace->renew(kExpense, device_, *endpoint_)), HttpTransportException);
  EXPECT_NO_THROW(
      awaitResult(workspace->authorize(kExpense, uid_, device_, shop_))->check(kExpense, uid_, device_, shop_));
}

TEST_F(OfflineGrantServiceTest, ADeactivatedMembershipDropsTheGrantAtTheNextRenewal) {
  const auto workspace = open();
  awaitOnEventLoop(workspace->renew(kExpense, device_, *endpoint_));
  // Changes the membership in the service's database behind the workspace's back. ASSERT, because
  // the refusal below means nothing if the member is still active.
  ASSERT_EQ(service::ShopStore(connection()).deactivateMember(shop_.toStdString(), user_.uid),
            service::StoreOutcome::done);
  try {
    awaitOnEventLoop(workspace->renew(kExpense, device_, *endpoint_));
    ADD_FAILURE() << "renewed";
  } catch (const SyncHttpException& refusal) {
    EXPECT_EQ(refusal.status(), 403);
    EXPECT_EQ(refusal.code(), QStringLiteral("memberInactive"));
  }
  // A 403 is an answer about the membership and costs the device its grant, unlike a service that
  // cannot be reached, which leaves the grant in place.
  EXPECT_EQ(grantRefusal([&] { awaitResult(workspace->authorize(kExpense, uid_, device_, shop_)); }),
            "onlineEvidenceRequired");
}

class ViewerGrantServiceTest : public OfflineGrantServiceTest {
 protected:
  std::string role() const override { return "viewer"; }
};

TEST_F(ViewerGrantServiceTest, ARoleWithoutOfflineActionsGetsNoGrant) {
  EXPECT_TRUE(policy().actionsForRole(QStringLiteral("viewer")).isEmpty());
  EXPECT_TRUE(policy().actionsForRole(QStringLiteral("inventoryOperator")).isEmpty());
  // Shows that the empty lists above come from the roles and not from a policy without actions.
  EXPECT_FALSE(policy().actionsForRole(QStringLiteral("cashier")).isEmpty());
  const auto workspace = open();
  try {
    awaitOnEventLoop(workspace->renew(kExpense, device_, *endpoint_));
    ADD_FAILURE() << "renewed";
  } catch (const SyncHttpException& refusal) {
    // Only the status is compared here, so the service's code for this refusal is left open.
    EXPECT_EQ(refusal.status(), 403);
  }
}

}  // namespace offline_grant_service_test
}  // namespace carvelo::testing
