/*
 * Drives sign-in, restore, refusals and password reset from end to end: a session controller talks
 * through the loopback client to the running service and keeps its refresh token in a sealed store
 * over memory. The client and the stores belong to the fixture and outlive the controllers, so a
 * test plays a restart by dropping one controller and building another over the same members.
 * Failures travel inside futures, and failureOf turns them into values to compare. SetUp must have
 * run before a controller is made, since it creates the client and the token store.
 */
#include "data/hosted/business_directory.h"
#include "data/hosted/event_loop_wait.h"
#include "data/hosted/firebase_session_controller.h"
#include "data/hosted/hosted_service_fixture.h"
#include "data/hosted/sealed_secure_store.h"
#include "support/memory_secure_store.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace carvelo::testing {
namespace identity_service_test {

// The identity session and the directory against carvelo-syncd's built-in
// identity, over TLS on 127.0.0.1 through the real Qt client.
class IdentityServiceTest : public HostedServiceTest {
 protected:
  void SetUp() override {
    HostedServiceTest::SetUp();
    // A skip raised in the base SetUp returns only from that function, so without this check the
    // lines below would still run for a skipped test.
    if (IsSkipped()) return;
    client_ = makeClient();
    tokens_ = std::make_unique<OsSecureTokenStore>(config(), secure_);
  }
  void TearDown() override {
    // Released before the base class takes down what it set up, so the client does not outlive it.
    client_.reset();
    HostedServiceTest::TearDown();
  }

  // An empty key means the deployment's own. Any other key replaces that one value, while the
  // project and the hosts stay right, so a refusal can only come from the key.
  FirebaseAuthConfig config(const std::string& webApiKey = {}) const {
    auto values = clientValues();
    auto text = [&values](const char* name) { return QString::fromStdString(values.at(name)); };
    return FirebaseAuthConfig(text("FIREBASE_PROJECT_ID"),
                              webApiKey.empty() ? text("FIREBASE_WEB_API_KEY") : QString::fromStdString(webApiKey),
                              {text("CARVELO_IDENTITY_ACCOUNTS_HOST"), text("CARVELO_IDENTITY_TOKEN_HOST"),
                               text("CARVELO_IDENTITY_ISSUER_HOST")});
  }
  // Dereferences both fixture pointers, so they must be set. Successive controllers share the
  // token store, which is how a later one finds the token an earlier one left.
  std::unique_ptr<FirebaseSessionController> controller(const FirebaseAuthConfig& config) {
    return std::make_unique<FirebaseSessionController>(config, *client_, *tokens_);
  }
  std::optional<QString> storedToken() { return awaitResult(tokens_->read()); }

  // Answers nullopt for success and drops the operation's value. An exception other than
  // AuthException is not caught here and fails the test.
  template <typename T>
  std::optional<AuthFailure> failureOf(QFuture<T> operation) {
    // Qt delivers network replies through the event loop, so the operation has to finish here
    // first: waitForFinished() on an unfinished one would block this thread.
    waitUntil([&operation] { return operation.isFinished(); }, 60000);
    try {
      operation.waitForFinished();  // raises its failure
      return std::nullopt;
    } catch (const AuthException& error) {
      return error.failure();
    }
  }

  std::unique_ptr<LoopbackServiceClient> client_;
  // Declared before secure_, whose initialiser asks it for a path, and so removed only after that
  // store is gone.
  QTemporaryDir secureFolder_;
  // Sealed like every device's store, so a long refresh token takes the sealed path too.
  SealedSecureStore secure_{std::make_shared<MemorySecureStore>(), secureFolder_.filePath(QStringLiteral("secure"))};
  // Built over secure_, so it is declared last and destroyed first.
  std::unique_ptr<OsSecureTokenStore> tokens_;
};

TEST_F(IdentityServiceTest, SignsInRestoresAfterARestartAndDiscoversTheBusiness) {
  const SignedIn user = newUser();
  const std::string shop = shopWith(user.uid);
  {
    auto session = controller(config());
    EXPECT_EQ(failureOf(session->signIn(QString::fromStdString(user.email), QString::fromLatin1(kPassword))),
              std::nullopt);
    ASSERT_TRUE(session->identity());
    EXPECT_EQ(session->identity()->uid.toStdString(), user.uid);
    EXPECT_TRUE(session->hasFreshIdentity());
  }
  ASSERT_TRUE(storedToken());

  auto restarted = controller(config());
  EXPECT_EQ(failureOf(restarted->restore()), std::nullopt);
  ASSERT_TRUE(restarted->identity());
  EXPECT_EQ(restarted->identity()->uid.toStdString(), user.uid);

  // Given the restored controller rather than the one that signed in, so the lookup depends on
  // what restore() rebuilt from the stored token.
  BusinessDirectory directory(config().projectId(), QUrl(QString::fromLatin1(kOrigin)), *restarted, *client_,
                              secureReadOf(secure_), secureWriteOf(secure_), {});
  const QList<BusinessChoice> businesses = awaitOnEventLoop(directory.discover());
  const QList<BusinessChoice> expected = {{QString::fromStdString(shop), QStringLiteral("owner"),
                                           QStringLiteral("active"), QStringLiteral("Corner Pharmacy")}};
  EXPECT_EQ(businesses, expected);
}

TEST_F(IdentityServiceTest, TheServiceRefusalsReachTheUserAsTheirFailures) {
  const SignedIn user = newUser();
  const SignedIn disabled = newUser();
  ASSERT_TRUE(deployment_->identity->setUserDisabled(disabled.uid, true));
  struct Case {
    const char* what;
    std::string email;
    const char* password;
    std::string webApiKey;
    AuthFailure failure;
  };
  // Each row departs in one point from a sign-in that would succeed. The disabled account, for
  // example, uses the right password, so only its state can explain the failure.
  const Case cases[] = {
      {"wrong password", user.email, "wrong horse", {}, AuthFailure::invalidCredentials},
      // The service does not tell an unknown address from a wrong password.
      {"no such account", "nobody-" + user.email, kPassword, {}, AuthFailure::invalidCredentials},
      {"disabled account", disabled.email, kPassword, {}, AuthFailure::sessionExpired},
      {"another project's key", user.email, kPassword, "AIzaNotThisDeploymentsKey_0123456789",
       AuthFailure::configuration},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new controller for each row, so no identity or last error carries over from the row
    // before.
    auto session = controller(config(c.webApiKey));
    EXPECT_EQ(failureOf(session->signIn(QString::fromStdString(c.email), QString::fromLatin1(c.password))), c.failure);
    EXPECT_FALSE(session->identity());
    EXPECT_EQ(session->lastError()->failure(), c.failure);
  }
}

TEST_F(IdentityServiceTest, AUserDisabledSinceSignInCannotRestoreAndTheStoredTokenIsDeleted) {
  const SignedIn user = newUser();
  {
    auto session = controller(config());
    ASSERT_EQ(failureOf(session->signIn(QString::fromStdString(user.email), QString::fromLatin1(kPassword))),
              std::nullopt);
  }
  // Without a token at this point, the empty store at the end would prove nothing about deletion.
  ASSERT_TRUE(storedToken());
  ASSERT_TRUE(deployment_->identity->setUserDisabled(user.uid, true));

  auto restarted = controller(config());
  EXPECT_EQ(failureOf(restarted->restore()), AuthFailure::sessionExpired);
  EXPECT_FALSE(restarted->identity());
  EXPECT_EQ(storedToken(), std::nullopt);
}

TEST_F(IdentityServiceTest, APasswordResetAnswersTheSameForAnyAddress) {
  const SignedIn user = newUser();
  auto session = controller(config());
  // A known and an unknown address both end without a failure, so the outcome does not tell
  // whether an account exists.
  EXPECT_EQ(failureOf(session->sendPasswordReset(QString::fromStdString(user.email))), std::nullopt);
  EXPECT_EQ(failureOf(session->sendPasswordReset(QStringLiteral("nobody@shop.example"))), std::nullopt);
}

}  // namespace identity_service_test
}  // namespace carvelo::testing
