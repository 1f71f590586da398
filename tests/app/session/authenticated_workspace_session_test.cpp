#include "app/session/authenticated_workspace_session.h"

#include "app/build_config.h"
#include "app/event_loop_support.h"
#include "core/async/futures.h"
#include "core/records/commands.h"
#include "core/records/preference_keys.h"
#include "core/support/date_time.h"
#include "core/support/json.h"
#include "core/support/string_map.h"
#include "data/auth/auth_failure.h"
#include "data/auth/offline_grant_exception.h"
#include "data/hosted/event_loop_wait.h"
#include "data/hosted/firebase_session_controller.h"
#include "data/hosted/hosted_sync_consent_store.h"
#include "data/hosted/identity_test_support.h"
#include "data/hosted/scripted_http_client.h"
#include "data/hosted/secure_store.h"
#include "data/hosted/secure_token_store.h"
#include "data/local/local_database.h"
#include "data/local/local_workspace.h"
#include "data/local/sqlite.h"
#include "data/local/sqlite_business_repository.h"
#include "data/outbox_summary.h"
#include "data/shop_id.h"
#include "data/sync/ledger_pages.h"
#include "data/sync/replica_connection.h"
#include "support/memory_secure_store.h"
#include "support/pending_result.h"

#include <QDateTime>
#include <QHash>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace carvelo {

using testing::PendingResult;
using testing::ScriptedHttpClient;
using testing::waitUntil;

namespace authenticated_workspace_session_test {

const QString kProject = QStringLiteral("carvelo-prod");
const QString kShop = QStringLiteral("shop-1");
const QString kUser = QStringLiteral("user-1");
// 32 bytes 0x00..0x1f, base64url without padding: pinned, never checked here.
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

QByteArray bytesOf(const Json& json) { return QByteArray::fromStdString(json.dump()); }
qint64 nowSeconds() { return QDateTime::currentSecsSinceEpoch(); }
Json identityError(const std::string& message) { return {{"error", {{"code", 400}, {"message", message}}}}; }
Json businesses(const Json& entries) { return {{"businesses", entries}}; }
Json business(const QString& shopId) {
  return {{"shopId", shopId.toStdString()}, {"role", "owner"}, {"status", "active"}};
}
Json refusal(const std::string& code) { return {{"detail", {{"code", code}}}}; }

// What a grant of the fake workspace lets a command do, until its expiry.
class GrantPermit : public VerifiedCommandAuthorization {
 public:
  GrantPermit(QString type, std::int64_t expiry, QString role)
      : type_(std::move(type)), expiry_(expiry), role_(std::move(role)) {}
  QString commandType() const override { return type_; }
  QString grantRole() const override { return role_; }
  std::int64_t grantExpiry() const override { return expiry_; }
  void check(const QString& commandType, const QString&, const QString&, const QString&) const override {
    if (commandType != type_) throw OfflineGrantException(QStringLiteral("bindingMismatch"));
  }

 private:
  QString type_;
  std::int64_t expiry_;
  QString role_;
};

// An authorized workspace whose renewed grant covers the offline actions
// until `expiry`; its close fails like a failing secure store while
// `failCloses` is set.
class FakeWorkspace : public AuthorizedWorkspace {
 public:
  QFuture<CommandAuthorizationPtr> authorize(const QString& commandType, const QString&, const QString&,
                                             const QString&) override {
    if (!granted) {
      return failedFuture<CommandAuthorizationPtr>(
          std::make_exception_ptr(OfflineGrantException(QStringLiteral("actionDenied"))));
    }
    return readyFuture<CommandAuthorizationPtr>(std::make_shared<GrantPermit>(commandType, expiry, role));
  }
  QFuture<void> discardCachedGrant() override {
    granted = false;
    ++discards;
    return succeededFuture();
  }
  QFuture<void> renew(const QString&, const QString&, OfflineGrantSource&) override {
    granted = true;
    ++renewals;
    return succeededFuture();
  }
  QFuture<void> recordOnlineEvidence(const AuthenticatedAuthorizationEvidence&) override { return succeededFuture(); }
  QFuture<void> close() override {
    ++closes;
    if (failCloses) return failedFuture<void>(std::make_exception_ptr(SecureStoreError(QStringLiteral("locked"))));
    closed = true;
    return succeededFuture();
  }
  TrustedTime validationTime() override { return {nowSeconds(), nowSeconds()}; }

  bool granted = false;
  std::int64_t expiry = nowSeconds() + 28800;
  QString role = QStringLiteral("owner");
  bool failCloses = false;
  bool closed = false;
  int closes = 0;
  int discards = 0;
  int renewals = 0;
};

// The signed-in session over a scripted identity and shop service (every
// request answered by its address unless the test scripted it first),
// in-memory secure stores and a temporary application support folder.
class AuthenticatedWorkspaceSessionTest : public ::testing::Test {
 public:
  void SetUp() override {
    testing::ensureApplication();
    ASSERT_TRUE(support_.isValid());
  }
  void TearDown() override { stop(); }

  void stop() {
    session_.reset();
    if (controller_) controller_->dispose();
    controller_.reset();
  }

  // A new world; `routes` answers by address once the scripted answers are used.
  AuthenticatedWorkspaceSession& start(bool hosted = true, bool withDirectory = true, bool routes = true) {
    stop();
    http_ = std::make_shared<ScriptedHttpClient>();
    secure_ = std::make_unique<MemorySecureStore>();
    config_.emplace(AuthenticatedWorkspaceConfig::fromValues(hostedValues(hosted), http_));
    tokens_.emplace(config_->identity(), *secure_);
    controller_ = std::make_shared<FirebaseSessionController>(config_->identity(), *http_, *tokens_);
    directory_.reset();
    consent_.reset();
    if (withDirectory) {
      directory_ = std::make_shared<BusinessDirectory>(kProject, config_->apiBase(), *controller_, *http_,
                                                       secureReadOf(*secure_), secureWriteOf(*secure_), QStringList());
    }
    if (hosted) {
      consent_ = std::make_shared<HostedSyncConsentStore>(
          kProject, config_->apiBase(), secureReadOf(*secure_),
          [this](const QString& key, const std::optional<QString>& value) { return consentWrite(key, value); },
          [this] { return session_ ? session_->selectedShopId() : QString(); });
    }
    // The service as it starts.
    signedIn_ = kUser;
    shops_ = {kShop};
    role_ = "owner";
    registerStatus_ = 200;
    identityDown_ = directoryDown_ = serviceDown_ = stalledBootstrap_ = false;
    journalLength_ = 1;
    lastSeq_ = 0;
    pulls_.clear();
    holds_.clear();
    workspaces_.clear();
    hashes_.clear();
    consentWrites_.clear();
    holdConsentWrites_ = false;
    heldConsentWrites_.clear();
    traces_.clear();
    rememberedWrites_.clear();
    rememberedUser_.reset();
    const QString folder = support_.filePath(QString::number(++worlds_));
    session_ = std::make_unique<AuthenticatedWorkspaceSession>(
        directory_, http_, *config_,
        [this](const QString& uid, const QString& hash) {
          hashes_.append(uid + QLatin1Char(':') + hash);
          workspaces_.push_back(std::make_shared<FakeWorkspace>());
          workspaces_.back()->role = QString::fromStdString(role_);
          return workspaces_.back();
        },
        [this](const QString& line) { traces_.append(line); }, controller_,
        [this] { return readyFuture(rememberedUser_); }, folder, consent_,
        [](const QString&, const QString&, HostedDeviceBinding) { return succeededFuture(); },
        [this](const std::optional<QString>& uid) {
          rememberedWrites_.append(uid.value_or(QStringLiteral("<none>")));
          rememberedUser_ = uid;
          return succeededFuture();
        });
    if (routes) serve();
    return *session_;
  }

  // A new session over the same stores and service, as at the next start;
  // its authorized workspaces still hold the grant renewed before.
  void restart(const QString& folder) {
    session_.reset();
    finish(controller_->signOut());
    secure_->put(tokens_->key(), QStringLiteral("refresh-stored"));
    traces_.clear();
    session_ = std::make_unique<AuthenticatedWorkspaceSession>(
        directory_, http_, *config_,
        [this](const QString&, const QString&) {
          workspaces_.push_back(std::make_shared<FakeWorkspace>());
          workspaces_.back()->granted = true;
          workspaces_.back()->role = QString::fromStdString(role_);
          return workspaces_.back();
        },
        [this](const QString& line) { traces_.append(line); }, controller_,
        [this] { return readyFuture(rememberedUser_); }, folder, consent_,
        [](const QString&, const QString&, HostedDeviceBinding) { return succeededFuture(); },
        [](const std::optional<QString>&) { return succeededFuture(); });
  }

  void serve() {
    for (int i = 0; i < 5000; ++i) http_->answer([this](const HttpRequest& request) { return route(request); });
  }

  QFuture<HttpResponse> route(const HttpRequest& request) {
    const QString path = request.url.path();
    const QUrlQuery query(request.url);
    const QString deviceId = query.queryItemValue(QStringLiteral("deviceId"));
    for (auto held = holds_.begin(); held != holds_.end(); ++held) {
      if (path.endsWith(held->first)) {
        const PendingResult<HttpResponse> pending = held->second;
        holds_.erase(held);
        return pending.future();
      }
    }
    const bool identityHost = request.url.host().endsWith(QLatin1String(".carvelo.test")) &&
                              request.url.host() != QLatin1String("api.carvelo.test");
    if (identityHost && identityDown_) {
      return failedFuture<HttpResponse>(std::make_exception_ptr(HttpTransportException("down")));
    }
    if (request.url.host() == QLatin1String("accounts.carvelo.test")) {
      return answer(
          testing::signInAnswer(signedIn_.toStdString(), "refresh-1",
                                testing::tokenClaims(signedIn_.toStdString(), nowSeconds(), nowSeconds() + 3600)));
    }
    if (request.url.host() == QLatin1String("token.carvelo.test")) {
      return answer(
          testing::refreshAnswer(signedIn_.toStdString(), "refresh-2",
                                 testing::tokenClaims(signedIn_.toStdString(), nowSeconds(), nowSeconds() + 3600)));
    }
    if (path.endsWith(QLatin1String("/v1/shops/"))) {
      if (directoryDown_) return failedFuture<HttpResponse>(std::make_exception_ptr(HttpTransportException("down")));
      Json list = Json::array();
      for (const QString& shop : shops_) list.push_back(business(shop));
      return answer(businesses(list));
    }
    if (serviceDown_) return failedFuture<HttpResponse>(std::make_exception_ptr(HttpTransportException("down")));
    if (path.endsWith(QLatin1String("/devices/register"))) {
      if (registerStatus_ != 200) return answer(refusal("refused"), registerStatus_);
      return answer({{"status", "approved"}});
    }
    if (path.endsWith(QLatin1String("/authorization/evidence"))) {
      return answer({{"uid", signedIn_.toStdString()},
                     {"shopId", kShop.toStdString()},
                     {"deviceId", deviceId.toStdString()},
                     {"role", role_},
                     {"authEpoch", 3},
                     {"policyVersion", 1},
                     {"active", true},
                     {"serverTime", nowSeconds()}});
    }
    if (path.endsWith(QLatin1String("/sync/capabilities"))) {
      return answer(
          {{"v2Ready", true},
           {"ledgerMode", "v2"},
           {"timezone", "Asia/Kathmandu"},
           {"bootstrap", "journalReplayPinnedV2"},
           {"supportedOperationTypes", {"ledger.commit.v2"}},
           {"allowedCommands",
            {"medicine.register", "medicine.edit", "batch.register", "purchase.confirm", "sale.confirm", "party.save",
             "payment.record", "expense.record", "stock.adjust", "return.record", "expense.reverse"}},
           {"role", role_},
           {"hostedDeployment",
            {{"contract", "carvelo-hosted-ledger-v2-r4"},
             {"firebaseProject", "carvelo-prod"},
             {"uid", signedIn_.toStdString()},
             {"shopId", kShop.toStdString()},
             {"deviceId", deviceId.toStdString()}}}});
    }
    if (path.endsWith(QLatin1String("/sync/status"))) return answer({{"lastSeq", lastSeq_}});
    if (path.endsWith(QLatin1String("/sync/push"))) return acknowledge(request);
    if (path.endsWith(QLatin1String("/sync/pull"))) {
      if (!pulls_.empty()) {
        Json page = pulls_.front();
        pulls_.pop_front();
        return answer(page);
      }
      const std::int64_t after = query.queryItemValue(QStringLiteral("after")).toLongLong();
      return answer({{"entries", Json::array()}, {"nextCursor", after}, {"hasMore", false}});
    }
    if (path.endsWith(QLatin1String("/sync/bootstrap"))) {
      const std::int64_t after = query.queryItemValue(QStringLiteral("after")).toLongLong();
      return answer(bootstrapPage(after));
    }
    return answer(Json::object(), 404);
  }

  // Accepts every pushed operation, each at the next cursor of the journal.
  QFuture<HttpResponse> acknowledge(const HttpRequest& request) {
    const Json pushed = parseJson(request.body.toStdString());
    Json results = Json::array();
    for (const Json& operation : pushed.at("operations")) {
      lastSeq_ = std::max(lastSeq_, operation.at("seq").get<std::int64_t>());
      results.push_back({{"operationId", operation.at("operationId")},
                         {"seq", operation.at("seq")},
                         {"cursor", journalLength_ + lastSeq_},
                         {"status", "accepted"},
                         {"conflictCode", nullptr},
                         {"effects", Json::array()},
                         {"acceptance", Json::object()},
                         {"reviewRequired", false}});
    }
    return answer({{"results", results}});
  }

  static QFuture<HttpResponse> answer(const Json& body, int status = 200) {
    return readyFuture(HttpResponse{status, {{"Content-Type", "application/json"}}, bytesOf(body)});
  }

  // One journal entry a page, up to `journalLength`, pinned there; a
  // stalled service answers pages that never move.
  Json bootstrapPage(std::int64_t after) const {
    if (stalledBootstrap_) {
      return {{"entries", Json::array()},
              {"nextCursor", after},
              {"hasMore", true},
              {"contractVersion", 2},
              {"pinnedCursor", journalLength_}};
    }
    Json entries = Json::array();
    const std::int64_t cursor = std::min(after + 1, journalLength_);
    if (cursor > after) {
      const std::string id = "exp-" + std::to_string(cursor);
      entries.push_back(testing::pages::entry(
          cursor, {testing::pages::effect("expenses", testing::pages::expense(id.c_str(), cursor))}));
    }
    return {{"entries", entries},
            {"nextCursor", cursor},
            {"hasMore", cursor < journalLength_},
            {"contractVersion", 2},
            {"pinnedCursor", journalLength_}};
  }

  // The next request to an address ending in `suffix` waits for the test.
  PendingResult<HttpResponse> hold(const QString& suffix) {
    PendingResult<HttpResponse> pending;
    holds_.emplace_back(suffix, pending);
    return pending;
  }

  QFuture<void> consentWrite(const QString& key, const std::optional<QString>& value) {
    consentWrites_.append(value.value_or(QStringLiteral("<deleted>")));
    if (!holdConsentWrites_) return secureWriteOf(*secure_)(key, value);
    PendingResult<bool> pending;
    heldConsentWrites_.push_back(pending);
    return andThen(pending.future(), [this, key, value](bool) { return secureWriteOf(*secure_)(key, value); });
  }

  int requestsTo(const QString& suffix) const {
    int count = 0;
    for (const HttpRequest& request : http_->requests()) count += request.url.path().endsWith(suffix) ? 1 : 0;
    return count;
  }

  static bool finish(QFuture<void> future) {
    return waitUntil([&] { return future.isFinished(); });
  }

  // The failure a finished future ended with, as its message; "" when it succeeded.
  static QString failureOf(QFuture<void> future) {
    finish(future);
    try {
      future.waitForFinished();
      return {};
    } catch (const CarveloError& error) {
      return error.message();
    } catch (const AuthException& error) {
      return QStringLiteral("AuthException: ") + error.message();
    } catch (const std::exception& error) {
      return QString::fromUtf8(error.what());
    }
  }

  void connect(ConnectOptions options = {}) { finish(session_->connectCustomer(std::move(options))); }
  void signInAs(const QString& uid) {
    signedIn_ = uid;
    connect({.email = uid + QStringLiteral("@shop.test"), .password = QStringLiteral("pw")});
  }

  // Signed in with one business; the flow ends pending its first bootstrap.
  void openPending(const QString& uid = kUser) {
    signInAs(uid);
    ASSERT_EQ(customerAccessText(session_->access()).toStdString(),
              customerAccessText(CustomerAccess::deploymentPending).toStdString());
  }

  // Signed in, the replica filled and consent given: the main app shows.
  void openReady() {
    openPending();
    markBootstrapped();
    storeConsent();
    connect();
    ASSERT_TRUE(session_->workspaceReady());
  }

  void markBootstrapped() {
    testing::awaitOnEventLoop(session_->database_->run<bool>([](LocalDatabase& database) {
      database.connection().exec("INSERT INTO bootstrap_state(id, pinned_cursor, status) VALUES(1, 0, 'ready')");
      return true;
    }));
  }
  QString replicaDeviceId() {
    return testing::awaitOnEventLoop(session_->database_->run<QString>(
        [](LocalDatabase& database) { return database.metadata(QStringLiteral("deviceId")).value_or(QString()); }));
  }
  void storeConsent() { testing::awaitOnEventLoop(consent_->save(signedIn_, replicaDeviceId(), true)); }

  // The repository's trigger after a write that committed now.
  QFuture<void> triggerSync() { return session_->syncAfterWrite(session_->identityGeneration_, session_->workspace_); }
  std::shared_ptr<FakeWorkspace> workspace(std::size_t index = 0) const { return workspaces_.at(index); }
  // An operating expense journalled on the open replica for the service.
  void recordExpense() {
    testing::awaitOnEventLoop(session_->sqliteRepository()->executeLedger(
        RecordOperatingExpense{QUuid::createUuid().toString(QUuid::WithoutBraces), QStringLiteral("Rent"),
                               QStringLiteral("December"), 100, DateTime::nowUtc()}));
  }
  // The operations of the replica's file that have not reached the service.
  static std::int64_t waitingIn(const QString& replicaPath) {
    return waitingOperations(
        testing::awaitOnEventLoop(SqliteBusinessRepository(replicaPath, LocalWorkspace{kShop, kUser}).syncSummary()));
  }
  bool expiryArmed() const { return session_->accessExpiryTimer_ && session_->accessExpiryTimer_->isActive(); }

  QTemporaryDir support_;
  int worlds_ = 0;
  std::shared_ptr<ScriptedHttpClient> http_;
  std::unique_ptr<MemorySecureStore> secure_;
  std::optional<AuthenticatedWorkspaceConfig> config_;
  std::optional<OsSecureTokenStore> tokens_;
  std::shared_ptr<FirebaseSessionController> controller_;
  std::shared_ptr<BusinessDirectory> directory_;
  std::shared_ptr<HostedSyncConsentStore> consent_;
  std::unique_ptr<AuthenticatedWorkspaceSession> session_;

  // The service.
  QString signedIn_ = kUser;
  QStringList shops_ = {kShop};
  std::string role_ = "owner";
  int registerStatus_ = 200;
  bool identityDown_ = false;
  bool directoryDown_ = false;
  bool serviceDown_ = false;
  std::deque<Json> pulls_;
  std::int64_t journalLength_ = 1;
  // The highest sequence of this device's operations the service holds.
  std::int64_t lastSeq_ = 0;
  bool stalledBootstrap_ = false;
  std::vector<std::pair<QString, PendingResult<HttpResponse>>> holds_;

  // What the session did.
  std::vector<std::shared_ptr<FakeWorkspace>> workspaces_;
  QStringList hashes_;
  QStringList traces_;
  QStringList rememberedWrites_;
  std::optional<QString> rememberedUser_;
  QStringList consentWrites_;
  bool holdConsentWrites_ = false;
  std::vector<PendingResult<bool>> heldConsentWrites_;
};

std::string text(CustomerAccess access) { return customerAccessText(access).toStdString(); }

// The business profile another device of the shop saved, as the next pull brings it.
Json profilePage(const char* clinic) {
  namespace pages = testing::pages;
  return pages::page({pages::entry(1, {pages::effect("preferences", pages::preferences(clinic))})});
}

std::optional<QString> clinicOf(DemoRepository& repository) {
  return testing::awaitOnEventLoop(repository.loadDashboard())->ledger().settings().value(preference_keys::clinic);
}

TEST_F(AuthenticatedWorkspaceSessionTest, WithoutADirectoryItServesTheConfiguredShopOnlyWhenItIsSafe) {
  const QString configured = QStringLiteral(CARVELO_BUILD_SHOP_ID);
  if (isSafeShopId(configured)) {
    EXPECT_EQ(start(false, false).selectedShopId(), configured);
    return;
  }
  try {
    start(false, false);
    ADD_FAILURE() << "an unsafe shop id was accepted";
  } catch (const ArgumentError& error) {
    EXPECT_EQ(error.message(), QStringLiteral("Configure a safe CARVELO_SHOP_ID."));
  }
}

TEST_F(AuthenticatedWorkspaceSessionTest, StartsCheckingWithNothingOpenAndFollowsTheIdentitySession) {
  AuthenticatedWorkspaceSession& session = start();
  EXPECT_EQ(text(session.access()), text(CustomerAccess::checking));
  EXPECT_FALSE(session.workspaceReady());
  EXPECT_TRUE(session.selectedShopId().isEmpty());
  EXPECT_EQ(session.knownUid(), std::nullopt);
  EXPECT_TRUE(session.foreground());

  finish(controller_->signIn(QStringLiteral("a@shop.test"), QStringLiteral("pw")));
  EXPECT_EQ(session.knownUid(), kUser);
  EXPECT_EQ(session.identityGeneration(), 1);
  EXPECT_EQ(session.hostedWriteState()->identityGeneration, 1);

  finish(controller_->signOut());
  EXPECT_EQ(session.knownUid(), std::nullopt);
  EXPECT_EQ(session.identityGeneration(), 2);
  EXPECT_EQ(text(session.access()), text(CustomerAccess::login));
}

// Access states a flow reaches before a workspace opens, each with its trigger.
TEST_F(AuthenticatedWorkspaceSessionTest, EachFailureBeforeTheWorkspaceEndsInItsAccessState) {
  struct Case {
    const char* what;
    bool hosted;
    std::function<void(AuthenticatedWorkspaceSessionTest&)> script;
    bool signIn;
    CustomerAccess expected;
  };
  auto stored = [](AuthenticatedWorkspaceSessionTest& t) {
    t.secure_->put(t.tokens_->key(), QStringLiteral("refresh-stored"));
  };
  auto restoredThen = [stored](std::function<void(ScriptedHttpClient&)> directory) {
    return [stored, directory](AuthenticatedWorkspaceSessionTest& t) {
      stored(t);
      t.http_->respondJson(200,
                           testing::refreshAnswer("user-1", "refresh-2",
                                                  testing::tokenClaims("user-1", nowSeconds(), nowSeconds() + 3600)));
      directory(*t.http_);
    };
  };
  const std::vector<Case> cases = {
      {"no stored sign-in", false, [](auto&) {}, false, CustomerAccess::login},
      {"an expired stored sign-in", false,
       [stored](auto& t) {
         stored(t);
         t.http_->respondJson(400, identityError("TOKEN_EXPIRED"));
       },
       false, CustomerAccess::signInExpired},
      {"the identity service out of reach", false,
       [stored](auto& t) {
         stored(t);
         t.http_->dropConnection();
       },
       false, CustomerAccess::internetUnavailable},
      {"the identity service out of reach, nothing to restore offline", true,
       [stored](auto& t) {
         stored(t);
         t.http_->dropConnection();
       },
       false, CustomerAccess::internetUnavailable},
      {"the identity service failing", false,
       [stored](auto& t) {
         stored(t);
         t.http_->respondJson(503, identityError("BACKEND_ERROR"));
       },
       false, CustomerAccess::authenticationUnavailable},
      {"a wrong password", true, [](auto& t) { t.http_->respondJson(400, identityError("INVALID_PASSWORD")); }, true,
       CustomerAccess::login},
      {"an unknown account", true, [](auto& t) { t.http_->respondJson(400, identityError("EMAIL_NOT_FOUND")); }, true,
       CustomerAccess::login},
      {"a failing secure store at sign-in", true, [](auto& t) { t.secure_->setFaults({.failRemoves = true}); }, true,
       CustomerAccess::workspaceUnavailable},
      {"no business", true, restoredThen([](auto& http) { http.respondJson(200, businesses(Json::array())); }), false,
       CustomerAccess::noBusiness},
      {"several businesses, none remembered", true, restoredThen([](auto& http) {
         http.respondJson(200, businesses(Json::array({business("shop-1"), business("shop-2")})));
       }),
       false, CustomerAccess::chooseBusiness},
      {"a business awaiting approval", true,
       restoredThen([](auto& http) { http.respondJson(403, refusal("businessApprovalRequired")); }), false,
       CustomerAccess::businessPendingApproval},
      {"another refusal", true, restoredThen([](auto& http) { http.respondJson(403, refusal("membershipInactive")); }),
       false, CustomerAccess::denied},
      {"a refusal without a code", true, restoredThen([](auto& http) { http.respond(403); }), false,
       CustomerAccess::denied},
      {"a conflict", true, restoredThen([](auto& http) { http.respond(409); }), false, CustomerAccess::denied},
      {"a device awaiting approval", true, restoredThen([](auto& http) { http.respond(428); }), false,
       CustomerAccess::waitingForApproval},
      {"a service out of order, nothing remembered", true, restoredThen([](auto& http) { http.respond(503); }), false,
       CustomerAccess::unavailable},
      {"a service that timed out", true, restoredThen([](auto& http) { http.timeOut(); }), false,
       CustomerAccess::unavailable},
      {"a rejected identity", true, restoredThen([](auto& http) { http.respond(401); }), false,
       CustomerAccess::signInExpired},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AuthenticatedWorkspaceSession& session = start(c.hosted, true, false);
    c.script(*this);
    if (c.signIn) {
      connect({.email = QStringLiteral("a@shop.test"), .password = QStringLiteral("pw")});
    } else {
      connect();
    }
    EXPECT_EQ(text(session.access()), text(c.expected));
    EXPECT_FALSE(session.workspaceReady());
    EXPECT_FALSE(session.connecting());
    EXPECT_EQ(http_->unusedAnswers(), 0);
  }
}

TEST_F(AuthenticatedWorkspaceSessionTest, TracesEachStepWithItsOutcomeToTheSinkOnly) {
  start(true, true, false);
  connect();
  secure_->put(tokens_->key(), QStringLiteral("refresh-stored"));
  http_->respondJson(200, testing::refreshAnswer("user-1", "refresh-2",
                                                 testing::tokenClaims("user-1", nowSeconds(), nowSeconds() + 3600)));
  http_->respondJson(403, refusal("membershipInactive"));
  connect();
  EXPECT_EQ(traces_, (QStringList{"firebase restoration: sign-in required", "firebase identity: ok",
                                  "customer access: HTTP 403"}));
}

TEST_F(AuthenticatedWorkspaceSessionTest, ReachesTheReadyWorkspaceOnlineAndRunsAFirstCycle) {
  AuthenticatedWorkspaceSession& session = start();
  openReady();
  EXPECT_EQ(text(session.access()), text(CustomerAccess::checking));
  EXPECT_FALSE(session.offline());
  EXPECT_TRUE(session.consentGiven());
  EXPECT_TRUE(session.acceptsWrites());
  ASSERT_NE(session.repository(), nullptr);
  // No clinic name yet: the profile form comes first.
  EXPECT_TRUE(session.needsBusinessProfile());
  EXPECT_TRUE(expiryArmed());
  EXPECT_EQ(rememberedUser_, kUser);
  EXPECT_EQ(requestsTo(QStringLiteral("/sync/pull")), 1);
  // Nothing came in, nothing went out.
  EXPECT_EQ(session.ledgerRevision(), 0);
  EXPECT_TRUE(traces_.contains(QStringLiteral("backend authorization: ok")));
  const std::shared_ptr<const HostedWriteState> state = session.hostedWriteState();
  EXPECT_TRUE(state->ready);
  EXPECT_TRUE(state->foreground);
  EXPECT_EQ(state->workspace, workspace());
}

TEST_F(AuthenticatedWorkspaceSessionTest, WithoutConsentTheWorkspaceWaitsAndTheConsentOpensIt) {
  AuthenticatedWorkspaceSession& session = start();
  openPending();
  EXPECT_FALSE(session.workspaceReady());
  EXPECT_EQ(traces_.last(),
            "hosted workspace pending: consent=false; missing approvals=; failed checks=bootstrapReady,"
            "explicitOperatorConsent");
  EXPECT_FALSE(session.gateInspection().empty());
  EXPECT_TRUE(session.canSetConsent());

  journalLength_ = 2;
  finish(session.setConsent(true));
  EXPECT_TRUE(session.consentGiven());
  EXPECT_EQ(consentWrites_, QStringList{"allow"});
  // What the consent box does next: the flow fills the replica and opens it.
  connect();
  EXPECT_TRUE(session.workspaceReady());
  EXPECT_EQ(requestsTo(QStringLiteral("/sync/bootstrap")), 2);
}

TEST_F(AuthenticatedWorkspaceSessionTest, BusinessResolution) {
  struct Case {
    const char* what;
    QStringList shops;
    std::optional<QString> remembered;
    bool directoryDown;
    QString selected;
    CustomerAccess access;
    QStringList offered;
  };
  const std::vector<Case> cases = {
      {"one business, never asked", {"shop-1"}, std::nullopt, false, "shop-1", CustomerAccess::deploymentPending, {}},
      {"one business, another remembered",
       {"shop-1"},
       "shop-9",
       false,
       "shop-1",
       CustomerAccess::deploymentPending,
       {}},
      {"several, the remembered one among them",
       {"shop-2", "shop-1"},
       "shop-1",
       false,
       "shop-1",
       CustomerAccess::deploymentPending,
       {}},
      {"several, none remembered",
       {"shop-2", "shop-1"},
       std::nullopt,
       false,
       "",
       CustomerAccess::chooseBusiness,
       {"shop-2", "shop-1"}},
      {"several, the remembered one gone",
       {"shop-2", "shop-3"},
       "shop-1",
       false,
       "",
       CustomerAccess::chooseBusiness,
       {"shop-2", "shop-3"}},
      {"none", {}, "shop-1", false, "", CustomerAccess::noBusiness, {}},
      {"directory out of reach, one remembered", {}, "shop-1", true, "shop-1", CustomerAccess::deploymentPending, {}},
      {"directory out of reach, none remembered", {}, std::nullopt, true, "", CustomerAccess::unavailable, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AuthenticatedWorkspaceSession& session = start();
    shops_ = c.shops;
    directoryDown_ = c.directoryDown;
    if (c.remembered) finish(directory_->remember(kUser, *c.remembered));
    signInAs(kUser);
    EXPECT_EQ(session.selectedShopId(), c.selected);
    EXPECT_EQ(text(session.access()), text(c.access));
    QStringList offered;
    for (const BusinessChoice& choice : session.businesses()) offered << choice.shopId;
    EXPECT_EQ(offered, c.offered);
    const std::optional<QString> stored = testing::awaitOnEventLoop(directory_->remembered(kUser));
    if (c.access == CustomerAccess::noBusiness) {
      EXPECT_EQ(stored, std::nullopt);  // the stored selection is forgotten
    } else if (!c.selected.isEmpty()) {
      EXPECT_EQ(stored, c.selected);
    }
  }
}

TEST_F(AuthenticatedWorkspaceSessionTest, TheChosenBusinessIsRememberedAndOpened) {
  AuthenticatedWorkspaceSession& session = start();
  shops_ = {"shop-2", "shop-1"};
  signInAs(kUser);
  ASSERT_EQ(text(session.access()), text(CustomerAccess::chooseBusiness));

  // Only an offered business is taken.
  finish(session.selectBusiness(QStringLiteral("shop-7")));
  EXPECT_TRUE(session.selectedShopId().isEmpty());
  EXPECT_EQ(text(session.access()), text(CustomerAccess::chooseBusiness));

  finish(session.selectBusiness(kShop));
  EXPECT_EQ(session.selectedShopId(), kShop);
  EXPECT_TRUE(session.businesses().isEmpty());
  EXPECT_EQ(text(session.access()), text(CustomerAccess::deploymentPending));
  EXPECT_EQ(testing::awaitOnEventLoop(directory_->remembered(kUser)), kShop);
}

TEST_F(AuthenticatedWorkspaceSessionTest, ASecondFlowWhileOneRunsOrInTheBackgroundReturnsAtOnce) {
  AuthenticatedWorkspaceSession& session = start();
  PendingResult<HttpResponse> directory = hold(QStringLiteral("/v1/shops/"));
  signedIn_ = kUser;
  QFuture<void> first = session.connectCustomer({.email = QStringLiteral("a@shop.test"), .password = "pw"});
  waitUntil([&] { return requestsTo(QStringLiteral("/v1/shops/")) == 1; });
  EXPECT_TRUE(session.connecting());
  QFuture<void> second = session.connectCustomer();
  EXPECT_TRUE(second.isFinished());
  directory.complete(HttpResponse{200, {}, bytesOf(businesses(Json::array()))});
  finish(first);
  EXPECT_EQ(text(session.access()), text(CustomerAccess::noBusiness));
  EXPECT_EQ(requestsTo(QStringLiteral("/v1/shops/")), 1);

  session.setForeground(false);
  QFuture<void> hidden = session.connectCustomer();
  EXPECT_TRUE(hidden.isFinished());
  EXPECT_FALSE(session.connecting());
  EXPECT_EQ(text(session.access()), text(CustomerAccess::noBusiness));
}

TEST_F(AuthenticatedWorkspaceSessionTest, EnrolmentRefusalsEndInTheirAccessStates) {
  struct Case {
    const char* what;
    int status;
    CustomerAccess access;
    bool signedOut;
  };
  const std::vector<Case> cases = {
      {"waiting for approval", 428, CustomerAccess::waitingForApproval, false},
      {"a rejected identity signs out first", 401, CustomerAccess::signInExpired, true},
      {"a refused device", 403, CustomerAccess::denied, false},
      {"a conflict", 409, CustomerAccess::denied, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AuthenticatedWorkspaceSession& session = start();
    registerStatus_ = c.status;
    signInAs(kUser);
    EXPECT_EQ(text(session.access()), text(c.access));
    EXPECT_FALSE(session.workspaceReady());
    EXPECT_EQ(controller_->identity().has_value(), !c.signedOut);
    if (c.signedOut) {
      EXPECT_EQ(rememberedUser_, std::nullopt);
      EXPECT_TRUE(session.selectedShopId().isEmpty());
      EXPECT_EQ(session.repository(), nullptr);
    }
  }
}

// The approval screen names the device by the id it registered with, which
// the operator looks for among the shop's devices.
TEST_F(AuthenticatedWorkspaceSessionTest, ADeviceWaitingForApprovalKnowsItsId) {
  AuthenticatedWorkspaceSession& session = start();
  registerStatus_ = 428;
  signInAs(kUser);
  ASSERT_EQ(text(session.access()), text(CustomerAccess::waitingForApproval));
  ASSERT_FALSE(replicaDeviceId().isEmpty());
  EXPECT_EQ(session.deviceId(), replicaDeviceId());
}

TEST_F(AuthenticatedWorkspaceSessionTest, AnApprovalRecheckKeepsWaitingOnScreenUntilTheWorkspaceIsReady) {
  AuthenticatedWorkspaceSession& session = start();
  registerStatus_ = 428;
  signInAs(kUser);
  ASSERT_EQ(text(session.access()), text(CustomerAccess::waitingForApproval));
  markBootstrapped();
  storeConsent();

  registerStatus_ = 200;
  PendingResult<HttpResponse> approval = hold(QStringLiteral("/devices/register"));
  QFuture<void> recheck = session.connectCustomer({.checkingApproval = true});
  waitUntil([&] { return requestsTo(QStringLiteral("/devices/register")) == 2; });
  EXPECT_EQ(text(session.access()), text(CustomerAccess::waitingForApproval));
  approval.complete(HttpResponse{200, {}, bytesOf({{"status", "approved"}})});
  finish(recheck);
  EXPECT_TRUE(session.workspaceReady());
  EXPECT_EQ(text(session.access()), text(CustomerAccess::checking));
}

TEST_F(AuthenticatedWorkspaceSessionTest, AnActionWhileAnotherRunsOrInTheBackgroundIsDropped) {
  AuthenticatedWorkspaceSession& session = start();
  openReady();
  const int statuses = requestsTo(QStringLiteral("/sync/status"));
  PendingResult<HttpResponse> status = hold(QStringLiteral("/sync/status"));
  QFuture<void> running = session.syncNow();
  waitUntil([&] { return requestsTo(QStringLiteral("/sync/status")) == statuses + 1; });
  EXPECT_TRUE(session.actionRunning());

  QFuture<void> dropped = session.syncNow();
  EXPECT_TRUE(dropped.isFinished());
  QFuture<void> inspection = session.inspectGates();
  EXPECT_TRUE(inspection.isFinished());

  status.complete(HttpResponse{200, {}, bytesOf({{"lastSeq", 0}})});
  finish(running);
  EXPECT_FALSE(session.actionRunning());
  EXPECT_EQ(requestsTo(QStringLiteral("/sync/status")), statuses + 1);

  session.setForeground(false);
  QFuture<void> hidden = session.syncNow();
  EXPECT_TRUE(hidden.isFinished());
  EXPECT_FALSE(session.actionRunning());
  EXPECT_EQ(requestsTo(QStringLiteral("/sync/status")), statuses + 1);
}

// A cycle that pulled something raises the ledger revision, unless the
// identity changed or the app left the foreground while it ran.
TEST_F(AuthenticatedWorkspaceSessionTest, OnlyACurrentCycleThatMovedSomethingRaisesTheLedgerRevision) {
  struct Case {
    const char* what;
    bool pulls;
    std::function<void(AuthenticatedWorkspaceSessionTest&)> meanwhile;
    std::int64_t revision;
  };
  const std::vector<Case> cases = {
      {"nothing moved", false, [](auto&) {}, 0},
      {"pulled one entry", true, [](auto&) {}, 1},
      {"hidden meanwhile", true, [](auto& t) { t.session_->setForeground(false); }, 0},
      {"signed out meanwhile", true, [](auto& t) { t.session_->signOut(); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AuthenticatedWorkspaceSession& session = start();
    openReady();
    // The change comes while the service is answering the pull.
    PendingResult<HttpResponse> pull = hold(QStringLiteral("/sync/pull"));
    const int pulls = requestsTo(QStringLiteral("/sync/pull"));
    QFuture<void> cycle = session.syncNow();
    waitUntil([&] { return requestsTo(QStringLiteral("/sync/pull")) == pulls + 1; });
    c.meanwhile(*this);
    const Json page = c.pulls ? testing::pages::page({testing::pages::entry(1, testing::pages::stock())})
                              : Json{{"entries", Json::array()}, {"nextCursor", 0}, {"hasMore", false}};
    pull.complete(HttpResponse{200, {}, bytesOf(page)});
    finish(cycle);
    EXPECT_EQ(session.ledgerRevision(), c.revision);
  }
}

TEST_F(AuthenticatedWorkspaceSessionTest, AGrantThatExpiresClosesAccess) {
  AuthenticatedWorkspaceSession& session = start();
  openReady();
  ASSERT_TRUE(expiryArmed());
  // The grant held now has already run out: the timer re-armed on return fires at once.
  workspace()->expiry = nowSeconds() - 1;
  finish(session.resumeCustomerAccess(false));
  waitUntil([&] { return !session.workspaceReady(); });
  EXPECT_EQ(text(session.access()), text(CustomerAccess::unavailable));
  EXPECT_FALSE(expiryArmed());
  EXPECT_NE(session.repository(), nullptr);
}

TEST_F(AuthenticatedWorkspaceSessionTest, AReturnToTheForegroundRearmsTheExpiryOrChecksAccessAgain) {
  AuthenticatedWorkspaceSession& session = start();
  openReady();
  const int registrations = requestsTo(QStringLiteral("/devices/register"));
  session.setForeground(false);
  session.setForeground(true);
  finish(session.resumeCustomerAccess(false));
  EXPECT_TRUE(session.workspaceReady());
  EXPECT_TRUE(expiryArmed());
  EXPECT_EQ(requestsTo(QStringLiteral("/devices/register")), registrations);

  // No grant permits an offline action any more: access is checked again.
  finish(workspace()->discardCachedGrant());
  finish(session.resumeCustomerAccess(false));
  EXPECT_TRUE(traces_.contains(QStringLiteral("workspace authorization on return: offline grant: actionDenied")));
  EXPECT_EQ(requestsTo(QStringLiteral("/devices/register")), registrations + 1);
  EXPECT_TRUE(session.workspaceReady());
}

TEST_F(AuthenticatedWorkspaceSessionTest, TwoQuickConsentChangesKeepOnlyTheLastOnceItIsWritten) {
  AuthenticatedWorkspaceSession& session = start();
  openPending();
  holdConsentWrites_ = true;
  QFuture<void> allow = session.setConsent(true);
  QFuture<void> withdraw = session.setConsent(false);
  QFuture<void> allowAgain = session.setConsent(true);
  EXPECT_FALSE(session.consentGiven());
  // One write at a time, in call order.
  ASSERT_TRUE(waitUntil([&] { return heldConsentWrites_.size() == 1; }));
  heldConsentWrites_.at(0).complete(true);
  finish(allow);
  EXPECT_FALSE(session.consentGiven());
  ASSERT_TRUE(waitUntil([&] { return heldConsentWrites_.size() == 2; }));
  EXPECT_FALSE(withdraw.isFinished());
  heldConsentWrites_.at(1).complete(true);
  finish(withdraw);
  EXPECT_FALSE(session.consentGiven());
  ASSERT_TRUE(waitUntil([&] { return heldConsentWrites_.size() == 3; }));
  heldConsentWrites_.at(2).complete(true);
  finish(allowAgain);
  EXPECT_TRUE(session.consentGiven());
  EXPECT_EQ(consentWrites_, (QStringList{"allow", "<deleted>", "allow"}));
  EXPECT_TRUE(testing::awaitOnEventLoop(consent_->allows(kUser, replicaDeviceId())));
}

TEST_F(AuthenticatedWorkspaceSessionTest, ConsentNeedsAnIdentityADeviceAndTheForeground) {
  AuthenticatedWorkspaceSession& session = start();
  EXPECT_FALSE(session.canSetConsent());
  EXPECT_EQ(failureOf(session.setConsent(true)), "AuthException: " + authFailureSentence(AuthFailure::secureStorage));
  openPending();
  session.setForeground(false);
  EXPECT_FALSE(session.canSetConsent());
  EXPECT_EQ(failureOf(session.setConsent(true)), "AuthException: " + authFailureSentence(AuthFailure::secureStorage));
  EXPECT_TRUE(consentWrites_.isEmpty());

  // Outside hosted production consent lives in memory and the background forgets it.
  AuthenticatedWorkspaceSession& local = start(false);
  EXPECT_TRUE(local.canSetConsent());
  finish(local.setConsent(true));
  EXPECT_TRUE(local.consentGiven());
  local.setForeground(false);
  EXPECT_FALSE(local.consentGiven());
}

TEST_F(AuthenticatedWorkspaceSessionTest, SignOutWithAFailingSecureStoreBlocksOpeningUntilACleanSignOut) {
  AuthenticatedWorkspaceSession& session = start();
  openReady();
  workspace()->failCloses = true;
  EXPECT_EQ(failureOf(session.signOut()), "locked");
  EXPECT_EQ(text(session.access()), text(CustomerAccess::login));
  EXPECT_TRUE(session.cleanupFailed());
  EXPECT_FALSE(session.workspaceReady());
  EXPECT_EQ(session.repository(), nullptr);
  EXPECT_FALSE(controller_->identity());
  EXPECT_EQ(rememberedUser_, std::nullopt);
  EXPECT_TRUE(session.selectedShopId().isEmpty());

  signInAs(kUser);
  EXPECT_EQ(text(session.access()), text(CustomerAccess::workspaceUnavailable));
  EXPECT_TRUE(traces_.contains(QStringLiteral("open workspace: StateError")));
  ASSERT_NE(session.lastError(), nullptr);
  EXPECT_EQ(failureOf(failedFuture<void>(session.lastError())), "Retry secure cleanup first");
  EXPECT_EQ(workspaces_.size(), 1u);

  workspace()->failCloses = false;
  EXPECT_EQ(failureOf(session.signOut()), "");
  EXPECT_FALSE(session.cleanupFailed());
  EXPECT_TRUE(workspace()->closed);
  signInAs(kUser);
  EXPECT_EQ(text(session.access()), text(CustomerAccess::deploymentPending));
}

TEST_F(AuthenticatedWorkspaceSessionTest, AnotherUserDropsTheWorkspaceAndOpensTheirOwnReplica) {
  AuthenticatedWorkspaceSession& session = start();
  openReady();
  const std::shared_ptr<DemoRepository> first = session.repository();
  signInAs(QStringLiteral("user-2"));
  EXPECT_EQ(session.knownUid(), QStringLiteral("user-2"));
  EXPECT_TRUE(workspace(0)->closed);
  ASSERT_EQ(workspaces_.size(), 2u);
  ASSERT_NE(session.repository(), nullptr);
  EXPECT_NE(session.repository(), first);
  EXPECT_EQ(text(session.access()), text(CustomerAccess::deploymentPending));
  ASSERT_EQ(hashes_.size(), 2);
  EXPECT_NE(hashes_.at(0).section(QLatin1Char(':'), 1), hashes_.at(1).section(QLatin1Char(':'), 1));
  EXPECT_FALSE(session.consentGiven());
  EXPECT_FALSE(session.cleanupFailed());
}

TEST_F(AuthenticatedWorkspaceSessionTest, AWorkerSeesEachChangeOfTheWriteState) {
  AuthenticatedWorkspaceSession& session = start();
  openReady();
  auto onWorker = [&session] {
    std::shared_ptr<const HostedWriteState> seen;
    std::thread worker([&] { seen = session.hostedWriteState(); });
    worker.join();
    return seen;
  };
  std::shared_ptr<const HostedWriteState> state = onWorker();
  EXPECT_TRUE(state->ready);
  EXPECT_TRUE(state->foreground);
  EXPECT_EQ(state->identityGeneration, session.identityGeneration());
  EXPECT_EQ(state->workspace, workspace());

  session.setForeground(false);
  state = onWorker();
  EXPECT_FALSE(state->foreground);
  EXPECT_TRUE(state->ready);

  session.setForeground(true);
  finish(session.signOut());
  state = onWorker();
  EXPECT_FALSE(state->ready);
  EXPECT_EQ(state->workspace, nullptr);
  EXPECT_EQ(state->identityGeneration, session.identityGeneration());
}

TEST_F(AuthenticatedWorkspaceSessionTest, AWriteTriggerWaitsForTheRunningCycleAndSharesOneStartedAfterIt) {
  AuthenticatedWorkspaceSession& session = start();
  openReady();
  const int statuses = requestsTo(QStringLiteral("/sync/status"));
  PendingResult<HttpResponse> running = hold(QStringLiteral("/sync/status"));
  QFuture<void> cycle = session.syncNow();
  waitUntil([&] { return requestsTo(QStringLiteral("/sync/status")) == statuses + 1; });

  // Two writes commit while that cycle already asked the service.
  QFuture<void> first = triggerSync();
  QFuture<void> second = triggerSync();
  PendingResult<HttpResponse> next = hold(QStringLiteral("/sync/status"));
  running.complete(HttpResponse{200, {}, bytesOf({{"lastSeq", 0}})});
  finish(cycle);
  waitUntil([&] { return requestsTo(QStringLiteral("/sync/status")) == statuses + 2; });
  EXPECT_FALSE(first.isFinished());
  EXPECT_FALSE(second.isFinished());

  next.complete(HttpResponse{200, {}, bytesOf({{"lastSeq", 0}})});
  finish(first);
  finish(second);
  EXPECT_EQ(requestsTo(QStringLiteral("/sync/status")), statuses + 2);

  // With nothing running, a trigger runs its own cycle.
  finish(triggerSync());
  EXPECT_EQ(requestsTo(QStringLiteral("/sync/status")), statuses + 3);
}

TEST_F(AuthenticatedWorkspaceSessionTest, BeforeASignOutWaitingWorkIsSentWhenOnlineAndOnlyCountedOtherwise) {
  EXPECT_EQ(testing::awaitOnEventLoop(start().sendWaitingOperations()), 0) << "no workspace open";
  struct Case {
    const char* what;
    int recorded;
    bool serviceDown;
    bool offline;
    std::int64_t left;
    bool asksTheService;
    int pushes;
  };
  const Case cases[] = {
      {"nothing waits", 0, false, false, 0, false, 0},
      {"online", 2, false, false, 0, true, 1},
      {"the service out of reach", 1, true, false, 1, true, 0},
      {"offline", 1, true, true, 1, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AuthenticatedWorkspaceSession& session = start();
    openReady();
    for (int i = 0; i < c.recorded; ++i) recordExpense();
    serviceDown_ = c.serviceDown;
    if (c.offline) {
      finish(session.resumeCustomerAccess(true));
      ASSERT_TRUE(session.offline());
    }
    const qsizetype requests = http_->requests().size();
    EXPECT_EQ(testing::awaitOnEventLoop(session.sendWaitingOperations()), c.left);
    EXPECT_EQ(http_->requests().size() > requests, c.asksTheService);
    EXPECT_EQ(requestsTo(QStringLiteral("/sync/push")), c.pushes);
    EXPECT_EQ(waitingIn(session.sqliteRepository()->path()), c.left);
    // Only the user's answer signs out.
    EXPECT_TRUE(session.workspaceReady());
    EXPECT_TRUE(controller_->identity());
  }
}

TEST_F(AuthenticatedWorkspaceSessionTest, WorkLeftWaitingAtASignOutStaysOnTheDeviceAndIsSentAtTheNextSignIn) {
  AuthenticatedWorkspaceSession& session = start();
  openReady();
  const QString replica = session.sqliteRepository()->path();
  recordExpense();
  serviceDown_ = true;
  ASSERT_EQ(testing::awaitOnEventLoop(session.sendWaitingOperations()), 1);
  EXPECT_EQ(failureOf(session.signOut()), "");
  EXPECT_EQ(text(session.access()), text(CustomerAccess::login));
  EXPECT_EQ(waitingIn(replica), 1);

  serviceDown_ = false;
  signInAs(kUser);
  // The sign-out withdrew the consent; given again, the workspace opens and syncs.
  storeConsent();
  connect();
  ASSERT_TRUE(session.workspaceReady());
  EXPECT_EQ(session.sqliteRepository()->path(), replica);
  EXPECT_EQ(requestsTo(QStringLiteral("/sync/push")), 1);
  EXPECT_EQ(waitingIn(replica), 0);
}

TEST_F(AuthenticatedWorkspaceSessionTest, LosingTheServiceKeepsTheWorkspaceOpenOfflineUntilItReturns) {
  AuthenticatedWorkspaceSession& session = start();
  openReady();
  ASSERT_EQ(rememberedUser_, kUser);

  serviceDown_ = true;
  finish(session.resumeCustomerAccess(true));
  EXPECT_TRUE(session.workspaceReady());
  EXPECT_TRUE(session.offline());
  EXPECT_TRUE(expiryArmed());
  // No cycle while offline, from the flow or from a write.
  const int statuses = requestsTo(QStringLiteral("/sync/status"));
  QFuture<void> trigger = triggerSync();
  EXPECT_TRUE(trigger.isFinished());
  EXPECT_EQ(requestsTo(QStringLiteral("/sync/status")), statuses);

  serviceDown_ = false;
  finish(session.resumeCustomerAccess(true));
  EXPECT_TRUE(session.workspaceReady());
  EXPECT_FALSE(session.offline());
  EXPECT_GT(requestsTo(QStringLiteral("/sync/status")), statuses);
}

TEST_F(AuthenticatedWorkspaceSessionTest, TheOfflineRestoreOpensTheRememberedWorkspaceWithoutTheIdentityService) {
  struct Case {
    const char* what;
    bool replicaKept;
    bool offline;
    CustomerAccess access;
  };
  const std::vector<Case> cases = {
      {"the remembered replica", true, true, CustomerAccess::checking},
      {"no replica on this device", false, false, CustomerAccess::internetUnavailable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start();
    openReady();
    // The next start: the stored sign-in cannot be refreshed, nothing can be reached.
    restart(c.replicaKept ? support_.filePath(QString::number(worlds_)) : support_.filePath(QStringLiteral("empty")));
    identityDown_ = true;
    serviceDown_ = true;
    connect();
    EXPECT_EQ(session_->workspaceReady(), c.offline);
    EXPECT_EQ(session_->offline(), c.offline);
    EXPECT_EQ(text(session_->access()), text(c.access));
    if (!c.offline) {
      EXPECT_TRUE(traces_.contains(QStringLiteral("offline restoration: StateError")));
      continue;
    }
    EXPECT_EQ(session_->knownUid(), kUser);
    EXPECT_EQ(session_->selectedShopId(), kShop);
    EXPECT_TRUE(expiryArmed());

    // A restore that still cannot reach the identity service keeps the workspace open.
    const std::shared_ptr<DemoRepository> repository = session_->repository();
    finish(session_->resumeCustomerAccess(true));
    EXPECT_TRUE(session_->workspaceReady());
    EXPECT_EQ(session_->repository(), repository);
    EXPECT_FALSE(workspaces_.back()->closed);
  }
}

TEST_F(AuthenticatedWorkspaceSessionTest, TheBackgroundStopsSyncAndKeepsOnlyWhatHostedProductionKeeps) {
  struct Case {
    const char* what;
    bool hosted;
    bool keepsConsent;
    int discards;
  };
  const std::vector<Case> cases = {
      {"hosted production", true, true, 0},
      {"elsewhere", false, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AuthenticatedWorkspaceSession& session = start(c.hosted);
    if (c.hosted) {
      openReady();
    } else {
      signInAs(kUser);
      finish(session.setConsent(true));
      finish(session.inspectGates());
    }
    ASSERT_NE(session.repository(), nullptr);
    ASSERT_FALSE(session.gateInspection().empty());
    const bool ready = session.workspaceReady();
    const int discards = workspace()->discards;
    const std::int64_t generation = session.foregroundGeneration();

    session.setForeground(false);
    EXPECT_EQ(session.foregroundGeneration(), generation + 1);
    EXPECT_TRUE(session.gateInspection().empty());
    EXPECT_EQ(session.consentGiven(), c.keepsConsent);
    EXPECT_EQ(session.workspaceReady(), ready);
    waitUntil([&] { return workspace()->discards == discards + c.discards; });
    EXPECT_EQ(workspace()->discards, discards + c.discards);
    // Back in the foreground nothing changes by itself.
    session.setForeground(true);
    EXPECT_EQ(session.foregroundGeneration(), generation + 1);
  }
}

TEST_F(AuthenticatedWorkspaceSessionTest, ARefreshKeepsTheMainAppWhileARecheckHidesIt) {
  AuthenticatedWorkspaceSession& session = start();
  openReady();
  struct Case {
    const char* what;
    ConnectOptions options;
    bool shownMeanwhile;
  };
  const std::vector<Case> cases = {
      {"refresh", {.refreshing = true}, true},
      {"re-check", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PendingResult<HttpResponse> registration = hold(QStringLiteral("/devices/register"));
    const int registrations = requestsTo(QStringLiteral("/devices/register"));
    QFuture<void> flow = session.connectCustomer(c.options);
    waitUntil([&] { return requestsTo(QStringLiteral("/devices/register")) == registrations + 1; });
    EXPECT_EQ(session.workspaceReady(), c.shownMeanwhile);
    registration.complete(HttpResponse{200, {}, bytesOf({{"status", "approved"}})});
    finish(flow);
    EXPECT_TRUE(session.workspaceReady());
  }
}

TEST_F(AuthenticatedWorkspaceSessionTest, OutsideHostedProductionAFlowHiddenDuringEnrolmentPausesAtChecking) {
  AuthenticatedWorkspaceSession& session = start(false);
  signInAs(kUser);
  ASSERT_EQ(text(session.access()), text(CustomerAccess::unavailable));
  PendingResult<HttpResponse> registration = hold(QStringLiteral("/devices/register"));
  const int registrations = requestsTo(QStringLiteral("/devices/register"));
  QFuture<void> flow = session.connectCustomer();
  waitUntil([&] { return requestsTo(QStringLiteral("/devices/register")) == registrations + 1; });
  session.setForeground(false);
  registration.complete(HttpResponse{200, {}, bytesOf({{"status", "approved"}})});
  finish(flow);
  EXPECT_EQ(text(session.access()), text(CustomerAccess::checking));
  EXPECT_EQ(traces_.last(), "device authorization paused while app was hidden or inactive");
}

// A replica still filling at the page cap goes on with the next flow at once
// (the opening tests follow a new replica through two flows); one whose
// cursor stands still waits for the user instead.
TEST_F(AuthenticatedWorkspaceSessionTest, ABootstrapThatMakesNoProgressStopsAfterThatPage) {
  AuthenticatedWorkspaceSession& session = start();
  openPending();
  storeConsent();
  journalLength_ = 5;
  stalledBootstrap_ = true;
  const int registrations = requestsTo(QStringLiteral("/devices/register"));
  connect();
  EXPECT_EQ(requestsTo(QStringLiteral("/sync/bootstrap")), 1);
  EXPECT_EQ(text(session.access()), text(CustomerAccess::deploymentPending));
  EXPECT_FALSE(session.connecting());
  EXPECT_EQ(requestsTo(QStringLiteral("/devices/register")), registrations + 1);
}

TEST_F(AuthenticatedWorkspaceSessionTest, TheInitialBusinessProfileIsSavedOnceOnAReadyWorkspace) {
  AuthenticatedWorkspaceSession& session = start();
  EXPECT_EQ(failureOf(session.completeOnboarding(QStringLiteral("Clinic"), QString())), "Setup unavailable");
  openReady();
  ASSERT_TRUE(session.needsBusinessProfile());
  const int pulls = requestsTo(QStringLiteral("/sync/pull"));
  EXPECT_EQ(failureOf(session.completeOnboarding(QStringLiteral("  Corner Pharmacy "), QStringLiteral(" Main St "))),
            "");
  EXPECT_FALSE(session.needsBusinessProfile());
  // The profile goes to the service at once, so that the next device to join bootstraps it.
  EXPECT_GT(requestsTo(QStringLiteral("/sync/pull")), pulls);
  EXPECT_EQ(requestsTo(QStringLiteral("/sync/push")), 1);
  const SnapshotPtr snapshot = testing::awaitOnEventLoop(session.repository()->loadDashboard());
  EXPECT_EQ(snapshot->ledger().settings().value(preference_keys::clinic), QStringLiteral("Corner Pharmacy"));
  EXPECT_EQ(snapshot->ledger().settings().value(preference_keys::address), QStringLiteral("Main St"));
  EXPECT_EQ(failureOf(session.completeOnboarding(QStringLiteral("Other"), QString())), "Setup unavailable");
}

TEST_F(AuthenticatedWorkspaceSessionTest, AChoiceThatCannotBeRememberedFailsAndKeepsTheChooser) {
  AuthenticatedWorkspaceSession& session = start();
  shops_ = {"shop-2", "shop-1"};
  signInAs(kUser);
  ASSERT_EQ(text(session.access()), text(CustomerAccess::chooseBusiness));

  secure_->setFaults({.failWrites = true});
  EXPECT_EQ(failureOf(session.selectBusiness(kShop)), "The secure store cannot be written.");
  EXPECT_EQ(text(session.access()), text(CustomerAccess::chooseBusiness));
  EXPECT_EQ(session.businesses().size(), 2);
  EXPECT_TRUE(session.selectedShopId().isEmpty());

  secure_->setFaults({});
  EXPECT_EQ(failureOf(session.selectBusiness(kShop)), "");
  EXPECT_EQ(session.selectedShopId(), kShop);
  EXPECT_EQ(text(session.access()), text(CustomerAccess::deploymentPending));
}

TEST_F(AuthenticatedWorkspaceSessionTest, AReadyWorkspaceHasNoProfileToAskForUntilItsProfileWasRead) {
  AuthenticatedWorkspaceSession& session = start();
  openPending();
  markBootstrapped();
  storeConsent();
  // What each change says: ready, profile read, profile needed.
  QList<std::array<bool, 3>> seen;
  QObject::connect(&session, &WorkspaceAccessSession::changed, [&] {
    seen.append({session.workspaceReady(), session.businessProfileChecked(), session.needsBusinessProfile()});
  });
  connect();
  ASSERT_FALSE(seen.isEmpty());
  EXPECT_TRUE(seen.contains(std::array<bool, 3>{true, false, false})) << "ready before the profile was read";
  EXPECT_FALSE(seen.contains(std::array<bool, 3>{true, true, false})) << "never ready without the form it needs";
  EXPECT_EQ(seen.last(), (std::array<bool, 3>{true, true, true}));
}

TEST_F(AuthenticatedWorkspaceSessionTest, AProfileFromAnotherDeviceOfTheShopEndsTheProfileForm) {
  struct Case {
    const char* what;
    bool inFirstCycle;
  };
  const Case cases[] = {{"with the first cycle of the flow", true}, {"with a later cycle", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AuthenticatedWorkspaceSession& session = start();
    if (c.inFirstCycle) pulls_.push_back(profilePage("Hillside Pharmacy"));
    openReady();
    if (!c.inFirstCycle) {
      ASSERT_TRUE(session.needsBusinessProfile());
      pulls_.push_back(profilePage("Hillside Pharmacy"));
      finish(session.syncNow());
    }
    EXPECT_EQ(clinicOf(*session.repository()), QStringLiteral("Hillside Pharmacy"));
    EXPECT_TRUE(session.businessProfileChecked());
    EXPECT_FALSE(session.needsBusinessProfile());
    EXPECT_EQ(failureOf(session.completeOnboarding(QStringLiteral("Corner Pharmacy"), QString())), "Setup unavailable");
    EXPECT_EQ(clinicOf(*session.repository()), QStringLiteral("Hillside Pharmacy"));
  }
}

TEST_F(AuthenticatedWorkspaceSessionTest, TheInitialProfileNeverReplacesOneTheReplicaAlreadyHolds) {
  AuthenticatedWorkspaceSession& session = start();
  openReady();
  ASSERT_TRUE(session.needsBusinessProfile());
  // The shop's profile lands in the replica before the session reads it again.
  SqliteBusinessRepository elsewhere(session.sqliteRepository()->path(),
                                     LocalWorkspace{.shopId = kShop, .actorId = kUser, .role = LocalRole::owner});
  StringMap settings;
  settings.insert(preference_keys::clinic, QStringLiteral("Hillside Pharmacy"));
  testing::awaitOnEventLoop(
      elsewhere.executeLedger(LedgerCommand(SavePreferences{QStringLiteral("elsewhere"), settings})));

  EXPECT_EQ(failureOf(session.completeOnboarding(QStringLiteral("Corner Pharmacy"), QString())), "Setup unavailable");
  EXPECT_FALSE(session.needsBusinessProfile());
  EXPECT_EQ(clinicOf(*session.repository()), QStringLiteral("Hillside Pharmacy"));
}

TEST_F(AuthenticatedWorkspaceSessionTest, OnlyARoleThatMaySaveTheProfileIsAskedForIt) {
  struct Case {
    const char* role;
    bool asked;
    bool opensOffline;
  };
  const Case cases[] = {
      {"owner", true, true},
      {"manager", true, true},
      // Sells, and works offline, but may not change the shop's preferences.
      {"cashier", false, true},
      // Read-only in the hosted workspace: never opened offline.
      {"inventoryOperator", false, false},
      {"viewer", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.role);
    start();
    role_ = c.role;
    openReady();
    EXPECT_TRUE(session_->workspaceReady());
    EXPECT_TRUE(session_->businessProfileChecked());
    EXPECT_EQ(session_->needsBusinessProfile(), c.asked);
    if (!c.asked) {
      EXPECT_EQ(failureOf(session_->completeOnboarding(QStringLiteral("Clinic"), QString())), "Setup unavailable");
    }
    if (!c.opensOffline) continue;
    // At the next start without the services, the cached grant names the role.
    restart(support_.filePath(QString::number(worlds_)));
    identityDown_ = serviceDown_ = true;
    connect();
    ASSERT_TRUE(session_->offline());
    EXPECT_EQ(session_->needsBusinessProfile(), c.asked);
  }
}

TEST_F(AuthenticatedWorkspaceSessionTest, ARoleWithoutOfflineActionsOpensReadOnlyWithoutAGrant) {
  AuthenticatedWorkspaceSession& session = start();
  role_ = "viewer";
  openReady();
  EXPECT_FALSE(session.acceptsWrites());
  EXPECT_FALSE(expiryArmed());
  EXPECT_EQ(workspace()->renewals, 0);
  session.setForeground(false);
  session.setForeground(true);
  finish(session.resumeCustomerAccess(false));
  EXPECT_TRUE(session.workspaceReady());
  EXPECT_FALSE(expiryArmed());

  // Out of reach, it is not kept open offline.
  serviceDown_ = true;
  finish(session.resumeCustomerAccess(true));
  EXPECT_FALSE(session.workspaceReady());
  EXPECT_FALSE(session.offline());
  EXPECT_EQ(text(session.access()), text(CustomerAccess::unavailable));
}

}  // namespace authenticated_workspace_session_test

}  // namespace carvelo
