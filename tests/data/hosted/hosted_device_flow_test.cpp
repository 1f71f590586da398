#include "data/hosted/authenticated_workspace_config.h"
#include "data/hosted/business_directory.h"
#include "data/hosted/event_loop_wait.h"
#include "data/hosted/firebase_session_controller.h"
#include "data/hosted/grant_test_support.h"
#include "data/hosted/hosted_service_fixture.h"
#include "data/hosted/offline_grant_endpoint.h"
#include "data/hosted/sealed_secure_store.h"
#include "data/hosted/secure_authorized_workspace.h"
#include "data/hosted/secure_token_store.h"
#include "data/hosted/sync_http_exception.h"
#include "data/hosted/sync_transport.h"
#include "service/admin/admin_command.h"
#include "support/memory_secure_store.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace carvelo::testing {
namespace hosted_device_flow_test {

const QString kExpense = QStringLiteral("expense.record");
const QString kStorageKey = QStringLiteral("carvelo.cloud.0123abcd.offline.v1");

// A device as it starts in hosted production: everything made from the
// build values the service prints, on the one HTTP client the configuration
// hands out (the loopback client to the service on 127.0.0.1), with its
// secrets in a sealed store over a keychain that refuses large values.
class HostedDeviceFlowTest : public HostedServiceTest {
 protected:
  void SetUp() override {
    HostedServiceTest::SetUp();
    if (IsSkipped()) return;
    const auto printed = clientValues();
    config_.emplace(AuthenticatedWorkspaceConfig::fromValues(
        HostedBuildValues::fromNamed({printed.begin(), printed.end()}), makeClient()));
    http_ = config_->createHttpClient();
    tokens_.emplace(config_->identity(), secure_);
  }
  void TearDown() override {
    http_.reset();
    HostedServiceTest::TearDown();
  }

  std::shared_ptr<FirebaseSessionController> newSession() {
    return std::make_shared<FirebaseSessionController>(config_->identity(), *http_, *tokens_);
  }

  // One administration command of carvelo-syncd, as the operator runs it; its sentence.
  std::string admin(const std::vector<std::string>& arguments) {
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(service::runAdminCommand(connection(), arguments, out, err), service::kExitDone) << err.str();
    return out.str();
  }

  template <typename T>
  std::optional<int> refusalStatus(QFuture<T> future, const QString& code) {
    try {
      awaitOnEventLoop(std::move(future));
    } catch (const SyncHttpException& refusal) {
      EXPECT_EQ(refusal.code(), code);
      return refusal.status();
    }
    return std::nullopt;
  }

  std::optional<AuthenticatedWorkspaceConfig> config_;
  std::shared_ptr<HttpClient> http_;
  QTemporaryDir secureFolder_;
  SealedSecureStore secure_{std::make_shared<MemorySecureStore>(), secureFolder_.filePath(QStringLiteral("secure"))};
  std::optional<OsSecureTokenStore> tokens_;
  QObject storeThread_;  // the secure store is used from this (the UI) thread
};

TEST_F(HostedDeviceFlowTest, ADeviceSignsInRegistersAndWritesOfflineUntilItsMembershipEnds) {
  ASSERT_TRUE(config_->usesAuthenticatedGrantTime());
  const SignedIn user = newUser();
  const std::string shop = shopWith(user.uid);
  const std::string till = uniqueId("till");
  const QString uid = fromStd(user.uid);
  const QString shopId = fromStd(shop);
  const QString device = fromStd(till);

  // Signed in once, the session comes back from the keychain after a restart.
  awaitOnEventLoop(newSession()->signIn(fromStd(user.email), QString::fromLatin1(kPassword)));
  const std::shared_ptr<FirebaseSessionController> session = newSession();
  awaitOnEventLoop(session->restore());
  ASSERT_TRUE(session->identity());
  EXPECT_EQ(session->identity()->uid, uid);

  BusinessDirectory directory(config_->identity().projectId(), config_->apiBase(), *session, *http_,
                              secureReadOf(secure_), secureWriteOf(secure_), {});
  const QList<BusinessChoice> businesses = awaitOnEventLoop(directory.discover());
  ASSERT_EQ(businesses.size(), 1);
  EXPECT_EQ(businesses.first().shopId, shopId);
  awaitOnEventLoop(directory.remember(uid, shopId));
  EXPECT_EQ(awaitOnEventLoop(directory.remembered(uid)), shopId);

  // The device waits for the operator's approval.
  const SyncTransport sync(config_->apiBase(), http_, device, shopId, session);
  EXPECT_EQ(
      refusalStatus(sync.registerDevice(QStringLiteral("CARVELO Windows")), QStringLiteral("deviceApprovalRequired")),
      428);
  EXPECT_EQ(admin({"approve-device", shop, till}), "Device " + till + " of shop " + shop + " is approved.\n");
  EXPECT_EQ(awaitOnEventLoop(sync.registerDevice(QStringLiteral("CARVELO Windows"))).at("status"), "approved");

  OfflineGrantEndpoint endpoint(config_->apiBase(), *session, *http_);
  const AuthenticatedAuthorizationEvidence evidence = awaitOnEventLoop(endpoint.fetchEvidence(device, shopId, uid));
  EXPECT_EQ(evidence.role, QStringLiteral("owner"));
  EXPECT_TRUE(evidence.active);
  const auto workspace = SecureAuthorizedWorkspace::secure(
      config_->grantKeys(), config_->offlinePolicy(), shopId, kStorageKey, uid, config_->usesAuthenticatedGrantTime(),
      {secureReadOf(secure_), secureWriteOf(secure_), &storeThread_});
  awaitOnEventLoop(workspace->renew(kExpense, device, endpoint));

  // Offline, the grant authorizes the write and its check inside the write passes.
  service_->stop();
  const CommandAuthorizationPtr authorization = awaitOnEventLoop(workspace->authorize(kExpense, uid, device, shopId));
  EXPECT_EQ(authorization->grantRole(), QStringLiteral("owner"));
  EXPECT_EQ(grantRefusal([&] { authorization->check(kExpense, uid, device, shopId); }), "");

  // Back online, the operator ends the membership: the next renewal drops the grant.
  restartService();
  EXPECT_EQ(admin({"deactivate-member", shop, user.uid}),
            user.uid + " is no longer an active member of shop " + shop + ".\n");
  EXPECT_EQ(refusalStatus(workspace->renew(kExpense, device, endpoint), QStringLiteral("memberInactive")), 403);
  EXPECT_EQ(grantRefusal([&] { authorization->check(kExpense, uid, device, shopId); }), "bindingMismatch");
  EXPECT_EQ(grantRefusal([&] { awaitOnEventLoop(workspace->authorize(kExpense, uid, device, shopId)); }),
            "onlineEvidenceRequired");
}

}  // namespace hosted_device_flow_test
}  // namespace carvelo::testing
