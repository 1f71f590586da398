#include "app/authenticated_workspace_session.h"

#include "app/build_config.h"
#include "app/event_loop_support.h"
#include "core/async/futures.h"
#include "data/hosted/auth_failure.h"
#include "data/hosted/firebase_session_controller.h"
#include "data/hosted/hosted_addresses.h"
#include "data/hosted/hosted_sync_consent_store.h"
#include "data/hosted/identity_test_support.h"
#include "data/hosted/memory_secure_store.h"
#include "data/hosted/scripted_http_client.h"
#include "data/hosted/secure_token_store.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace carvelo::testing {
namespace {

const QString kProject = QStringLiteral("carvelo-prod");
const QString kKey = QStringLiteral("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8");

HostedBuildValues hostedValues(bool production) {
  HostedBuildValues values;
  values.firebaseProjectId = kProject;
  values.firebaseWebApiKey = QStringLiteral("AIzaSyA-test-key-0123456789abcdefghijkl");
  values.syncApi = production ? QStringLiteral("https://api.carvelo.test") : QStringLiteral("https://dev.carvelo.test");
  values.productionApiOrigin = QStringLiteral("https://api.carvelo.test");
  values.stagingApiHost = QStringLiteral("staging.carvelo.test");
  values.syncEnvironment = production ? QStringLiteral("production") : QStringLiteral("development");
  values.grantKeys = QStringLiteral(R"({"carvelo-prod-1":"%1"})").arg(kKey);
  values.offlineActions = QStringLiteral("expense.record,preferences.save,reminder.status");
  values.identityAccountsHost = QStringLiteral("accounts.carvelo.test");
  values.identityTokenHost = QStringLiteral("token.carvelo.test");
  values.identityIssuerHost = QStringLiteral("issuer.carvelo.test");
  return values;
}

Json identityError(const std::string& message) { return {{"error", {{"code", 400}, {"message", message}}}}; }
Json businesses(const Json& entries) { return {{"businesses", entries}}; }
Json business(const std::string& shopId) { return {{"shopId", shopId}, {"role", "owner"}, {"status", "active"}}; }
Json refusal(const std::string& code) { return {{"detail", {{"code", code}}}}; }

// The signed-in session over a scripted service, in-memory secure stores and
// callbacks that record what they are asked.
class SessionWorld {
 public:
  explicit SessionWorld(bool hostedProduction, bool withDirectory = true)
      : config_(AuthenticatedWorkspaceConfig::fromValues(hostedValues(hostedProduction), http_)) {
    ensureApplication();
    controller_ = std::make_shared<FirebaseSessionController>(config_.identity(), *http_, tokenStore_,
                                                              [] { return kTestInstant; });
    if (withDirectory) {
      directory_ = std::make_shared<BusinessDirectory>(kProject, config_.apiBase(), *controller_, *http_,
                                                       secureReadOf(secure_), secureWriteOf(secure_), QStringList());
    }
    if (hostedProduction) {
      consent_ = std::make_shared<HostedSyncConsentStore>(
          kProject, config_.apiBase(), secureReadOf(secure_), secureWriteOf(secure_),
          [this] { return session_ ? session_->selectedShopId() : QString(); });
    }
  }

  ~SessionWorld() {
    session_.reset();
    controller_->dispose();
  }

  AuthenticatedWorkspaceSession& make() {
    session_ = std::make_unique<AuthenticatedWorkspaceSession>(
        directory_, http_, config_,
        [](const QString&, const QString&) -> std::shared_ptr<AuthorizedWorkspace> { return nullptr; },
        [this](const QString& line) { traces.append(line); }, controller_,
        [this] { return readyFuture(rememberedUser); }, QStringLiteral("/nonexistent"), consent_,
        [this](const QString& uid, const QString& deviceId, HostedDeviceBinding) {
          bindings.append(uid + QLatin1Char('/') + deviceId);
          return succeededVoid();
        },
        [this](const std::optional<QString>& uid) {
          rememberedWrites.append(uid.value_or(QStringLiteral("<none>")));
          rememberedUser = uid;
          return succeededVoid();
        });
    return *session_;
  }

  static QFuture<void> succeededVoid() {
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
  }

  // A stored refresh token, so that the flow restores the sign-in.
  void storeSignIn() { secure_.put(tokenStore_.key(), QStringLiteral("refresh-stored")); }

  void connect(ConnectOptions options = {}) { finish(session_->connectCustomer(std::move(options))); }

  static void finish(QFuture<void> future) {
    waitUntil([&] { return future.isFinished(); });
  }

  AuthenticatedWorkspaceSession& session() { return *session_; }
  ScriptedHttpClient& http() { return *http_; }
  MemorySecureStore& secure() { return secure_; }
  FirebaseSessionController& controller() { return *controller_; }

  QStringList traces;
  QStringList bindings;
  QStringList rememberedWrites;
  std::optional<QString> rememberedUser;

 private:
  std::shared_ptr<ScriptedHttpClient> http_ = std::make_shared<ScriptedHttpClient>();
  MemorySecureStore secure_;
  AuthenticatedWorkspaceConfig config_;
  OsSecureTokenStore tokenStore_{config_.identity(), secure_};
  std::shared_ptr<FirebaseSessionController> controller_;
  std::shared_ptr<BusinessDirectory> directory_;
  std::shared_ptr<HostedSyncConsentStore> consent_;
  std::unique_ptr<AuthenticatedWorkspaceSession> session_;
};

TEST(AuthenticatedWorkspaceSession, WithoutADirectoryItServesTheConfiguredShopOnlyWhenItIsSafe) {
  SessionWorld world(false, false);
  const QString configured = QStringLiteral(CARVELO_BUILD_SHOP_ID);
  if (isSafeShopId(configured)) {
    EXPECT_EQ(world.make().selectedShopId(), configured);
  } else {
    try {
      world.make();
      ADD_FAILURE() << "an unsafe shop id was accepted";
    } catch (const ArgumentError& error) {
      EXPECT_EQ(QString::fromUtf8(error.what()), QStringLiteral("Configure a safe CARVELO_SHOP_ID."));
    }
  }
}

TEST(AuthenticatedWorkspaceSession, StartsCheckingWithNothingOpenAndFollowsTheIdentitySession) {
  SessionWorld world(true);
  AuthenticatedWorkspaceSession& session = world.make();
  EXPECT_EQ(session.access(), CustomerAccess::checking);
  EXPECT_FALSE(session.workspaceReady());
  EXPECT_TRUE(session.selectedShopId().isEmpty());
  EXPECT_EQ(session.knownUid(), std::nullopt);
  EXPECT_TRUE(session.foreground());

  world.http().respondJson(200, signInAnswer("user-1"));
  SessionWorld::finish(world.controller().signIn(QStringLiteral("a@shop.test"), QStringLiteral("pw")));
  EXPECT_EQ(session.knownUid(), QStringLiteral("user-1"));
  EXPECT_EQ(session.identityGeneration(), 1);
  EXPECT_EQ(session.hostedWriteState()->identityGeneration, 1);

  SessionWorld::finish(world.controller().signOut());
  EXPECT_EQ(session.knownUid(), std::nullopt);
  EXPECT_EQ(session.identityGeneration(), 2);
  EXPECT_EQ(session.access(), CustomerAccess::login);
}

// Access states a flow reaches before any workspace opens, each with its trigger.
TEST(AuthenticatedWorkspaceSession, EachFailureBeforeTheWorkspaceEndsInItsAccessState) {
  struct Case {
    const char* what;
    bool hosted;
    std::function<void(SessionWorld&)> script;
    ConnectOptions options;
    CustomerAccess expected;
  };
  const ConnectOptions signIn{.email = QStringLiteral("a@shop.test"), .password = QStringLiteral("pw")};
  auto restoredAs = [](const std::string& uid) {
    return [uid](SessionWorld& world) {
      world.storeSignIn();
      world.http().respondJson(200, refreshAnswer(uid));
    };
  };
  const std::vector<Case> cases = {
      {"no stored sign-in", false, [](SessionWorld&) {}, {}, CustomerAccess::login},
      {"an expired stored sign-in",
       false,
       [](SessionWorld& world) {
         world.storeSignIn();
         world.http().respondJson(400, identityError("TOKEN_EXPIRED"));
       },
       {},
       CustomerAccess::signInExpired},
      {"the identity service out of reach",
       false,
       [](SessionWorld& world) {
         world.storeSignIn();
         world.http().dropConnection();
       },
       {},
       CustomerAccess::internetUnavailable},
      {"the identity service out of reach, hosted, nothing to restore offline",
       true,
       [](SessionWorld& world) {
         world.storeSignIn();
         world.http().dropConnection();
       },
       {},
       CustomerAccess::internetUnavailable},
      {"the identity service failing",
       false,
       [](SessionWorld& world) {
         world.storeSignIn();
         world.http().respondJson(503, identityError("BACKEND_ERROR"));
       },
       {},
       CustomerAccess::authenticationUnavailable},
      {"a wrong password", true,
       [](SessionWorld& world) { world.http().respondJson(400, identityError("INVALID_PASSWORD")); }, signIn,
       CustomerAccess::login},
      {"an unknown account", true,
       [](SessionWorld& world) { world.http().respondJson(400, identityError("EMAIL_NOT_FOUND")); }, signIn,
       CustomerAccess::login},
      {"a failing secure store at sign-in", true,
       [](SessionWorld& world) { world.secure().setFaults({.failRemoves = true}); }, signIn,
       CustomerAccess::workspaceUnavailable},
      {"no business",
       true,
       [&](SessionWorld& world) {
         restoredAs("user-1")(world);
         world.http().respondJson(200, businesses(Json::array()));
       },
       {},
       CustomerAccess::noBusiness},
      {"several businesses, none remembered",
       true,
       [&](SessionWorld& world) {
         restoredAs("user-1")(world);
         world.http().respondJson(200, businesses(Json::array({business("shop-1"), business("shop-2")})));
       },
       {},
       CustomerAccess::chooseBusiness},
      {"a business awaiting approval",
       true,
       [&](SessionWorld& world) {
         restoredAs("user-1")(world);
         world.http().respondJson(403, refusal("businessApprovalRequired"));
       },
       {},
       CustomerAccess::businessPendingApproval},
      {"another refusal",
       true,
       [&](SessionWorld& world) {
         restoredAs("user-1")(world);
         world.http().respondJson(403, refusal("membershipInactive"));
       },
       {},
       CustomerAccess::denied},
      {"a refusal without a code",
       true,
       [&](SessionWorld& world) {
         restoredAs("user-1")(world);
         world.http().respond(403);
       },
       {},
       CustomerAccess::denied},
      {"a conflict",
       true,
       [&](SessionWorld& world) {
         restoredAs("user-1")(world);
         world.http().respond(409);
       },
       {},
       CustomerAccess::denied},
      {"a device awaiting approval",
       true,
       [&](SessionWorld& world) {
         restoredAs("user-1")(world);
         world.http().respond(428);
       },
       {},
       CustomerAccess::waitingForApproval},
      {"a service out of order, nothing remembered",
       true,
       [&](SessionWorld& world) {
         restoredAs("user-1")(world);
         world.http().respond(503);
       },
       {},
       CustomerAccess::unavailable},
      {"a service that timed out",
       true,
       [&](SessionWorld& world) {
         restoredAs("user-1")(world);
         world.http().timeOut();
       },
       {},
       CustomerAccess::unavailable},
      {"a rejected identity",
       true,
       [&](SessionWorld& world) {
         restoredAs("user-1")(world);
         world.http().respond(401);
       },
       {},
       CustomerAccess::signInExpired},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SessionWorld world(c.hosted);
    AuthenticatedWorkspaceSession& session = world.make();
    c.script(world);
    world.connect(c.options);
    EXPECT_EQ(customerAccessText(session.access()), customerAccessText(c.expected));
    EXPECT_FALSE(session.workspaceReady());
    EXPECT_FALSE(session.connecting());
    EXPECT_EQ(world.http().unusedAnswers(), 0);
  }
}

}  // namespace
}  // namespace carvelo::testing
