#include "app/session/authenticated_workspace_session.h"

#include "app/event_loop_support.h"
#include "core/async/futures.h"
#include "core/records/commands.h"
#include "core/records/offline_grant_domain.h"
#include "core/support/base64url.h"
#include "core/support/date_time.h"
#include "core/support/validation_exceptions.h"
#include "data/auth/offline_grant_exception.h"
#include "data/hosted/authenticated_workspace_config.h"
#include "data/hosted/business_directory.h"
#include "data/hosted/event_loop_wait.h"
#include "data/hosted/firebase_session_controller.h"
#include "data/hosted/hosted_sync_consent_store.h"
#include "data/hosted/identity_test_support.h"
#include "data/hosted/scripted_http_client.h"
#include "data/hosted/sealed_secure_store.h"
#include "data/hosted/secure_authorized_workspace.h"
#include "data/hosted/secure_token_store.h"
#include "data/hosted/sync_http_exception.h"
#include "data/local/local_database.h"
#include "data/local/sqlite.h"
#include "data/local/sqlite_business_repository.h"
#include "data/sync/controlled_staging_gate.h"
#include "data/sync/ledger_pages.h"
#include "data/sync/replica_connection.h"
#include "support/memory_secure_store.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>
#include <optional>
#include <vector>

namespace carvelo {

using testing::awaitOnEventLoop;
using testing::ScriptedHttpClient;

namespace authenticated_workspace_session_opening_test {

const QString kShop = QStringLiteral("shop-1");
const QString kOwner = QStringLiteral("user-1");
const QString kApi = QStringLiteral("https://api.carvelo.test");
// The Ed25519 key the service signs grants with, made once for the tests.
class GrantKey {
 public:
  GrantKey() {
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(context);
    EVP_PKEY_keygen(context, &key_);
    EVP_PKEY_CTX_free(context);
  }
  ~GrantKey() { EVP_PKEY_free(key_); }
  GrantKey(const GrantKey&) = delete;
  GrantKey& operator=(const GrantKey&) = delete;

  static const GrantKey& instance() {
    static const GrantKey key;
    return key;
  }

  // The public key as the build values pin it.
  QString pinned() const {
    QByteArray raw(32, 0);
    std::size_t length = 32;
    EVP_PKEY_get_raw_public_key(key_, reinterpret_cast<unsigned char*>(raw.data()), &length);
    return QString::fromStdString(base64urlEncode(raw.toStdString()));
  }

  // The envelope the service hands out for `payload`.
  QByteArray envelope(const Json& payload) const {
    const std::string kid = "carvelo-prod-1";
    const std::string encoded = base64urlEncode(payload.dump());
    const std::string signed_ = offlineGrantSignatureDomain(kid, encoded);
    QByteArray signature(64, 0);
    std::size_t length = 64;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key_);
    EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
                   reinterpret_cast<const unsigned char*>(signed_.data()), signed_.size());
    EVP_MD_CTX_free(context);
    Json envelope = Json::object();
    envelope["v"] = 1;
    envelope["kid"] = kid;
    envelope["payload"] = encoded;
    envelope["signature"] = base64urlEncode(signature.toStdString());
    return QByteArray::fromStdString(envelope.dump());
  }

 private:
  EVP_PKEY* key_ = nullptr;
};

HostedBuildValues buildValues(bool hostedProduction) {
  HostedBuildValues values;
  values.firebaseProjectId = QStringLiteral("carvelo-prod");
  values.firebaseWebApiKey = QStringLiteral("AIzaSyA-test-key-0123456789abcdefghijkl");
  values.syncApi = hostedProduction ? kApi : QStringLiteral("https://dev.carvelo.test");
  values.productionApiOrigin = kApi;
  values.stagingApiHost = QStringLiteral("staging.carvelo.test");
  values.syncEnvironment = hostedProduction ? QStringLiteral("production") : QStringLiteral("development");
  values.grantKeys = QStringLiteral(R"({"carvelo-prod-1":"%1"})").arg(GrantKey::instance().pinned());
  values.offlineActions = QStringLiteral("expense.record,preferences.save,reminder.status");
  values.identityAccountsHost = QStringLiteral("identity.carvelo.test");
  values.identityTokenHost = QStringLiteral("token.carvelo.test");
  values.identityIssuerHost = QStringLiteral("issuer.carvelo.test");
  return values;
}

QByteArray bytesOf(const Json& json) { return QByteArray::fromStdString(json.dump()); }

// A grant the recording workspace holds: it covers one action.
class Permit : public VerifiedCommandAuthorization {
 public:
  explicit Permit(QString action) : action_(std::move(action)) {}
  QString commandType() const override { return action_; }
  QString grantRole() const override { return QStringLiteral("owner"); }
  std::int64_t grantExpiry() const override { return QDateTime::currentSecsSinceEpoch() + 3600; }
  void check(const QString&, const QString&, const QString&, const QString&) const override {}

 private:
  QString action_;
};

// An authorized workspace that records what the session asks of it; a
// renewal fetches its grant through the session's endpoint, so the request
// reaches the scripted client.
class RecordingWorkspace : public AuthorizedWorkspace {
 public:
  QFuture<CommandAuthorizationPtr> authorize(const QString& commandType, const QString&, const QString&,
                                             const QString&) override {
    if (!grantAction) {
      return failedFuture<CommandAuthorizationPtr>(
          std::make_exception_ptr(OfflineGrantException(QStringLiteral("onlineEvidenceRequired"))));
    }
    if (*grantAction != commandType) {
      return failedFuture<CommandAuthorizationPtr>(
          std::make_exception_ptr(OfflineGrantException(QStringLiteral("actionDenied"))));
    }
    return readyFuture<CommandAuthorizationPtr>(std::make_shared<Permit>(commandType));
  }
  QFuture<void> discardCachedGrant() override {
    ++discards;
    grantAction.reset();
    return succeededFuture();
  }
  QFuture<void> renew(const QString& action, const QString& deviceId, OfflineGrantSource& source) override {
    renewals.append(action);
    return andThen(source.fetch(deviceId, kShop), [this, action](const QString&) { grantAction = action; });
  }
  QFuture<void> recordOnlineEvidence(const AuthenticatedAuthorizationEvidence& evidence) override {
    evidences.push_back(evidence);
    return succeededFuture();
  }
  QFuture<void> close() override {
    ++closes;
    return succeededFuture();
  }
  TrustedTime validationTime() override {
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    return {now, now};
  }

  std::optional<QString> grantAction;
  QStringList renewals;
  std::vector<AuthenticatedAuthorizationEvidence> evidences;
  int discards = 0;
  int closes = 0;
};

struct BindCall {
  QString uid;
  QString deviceId;
  HostedDeviceBinding phase;
};

// The identity and shop services as the scripted client answers them, and
// a session over a temporary application support folder. Reaches into the
// session for the steps the access flow would run.
class AuthenticatedWorkspaceSessionOpeningTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureApplication(); }
  void TearDown() override {
    session_.reset();
    controller_->dispose();
  }

  void start(bool hostedProduction = true) {
    session_.reset();
    if (controller_) controller_->dispose();
    controller_.reset();
    config_.emplace(AuthenticatedWorkspaceConfig::fromValues(buildValues(hostedProduction), http_));
    tokens_.emplace(config_->identity(), secure_);
    controller_ = std::make_shared<FirebaseSessionController>(config_->identity(), *http_, *tokens_);
    directory_ =
        std::make_shared<BusinessDirectory>(config_->identity().projectId(), config_->apiBase(), *controller_, *http_,
                                            secureReadOf(secure_), secureWriteOf(secure_), QStringList());
    if (hostedProduction) {
      consent_ = std::make_shared<HostedSyncConsentStore>(config_->identity().projectId(), config_->apiBase(),
                                                          secureReadOf(secure_), secureWriteOf(secure_),
                                                          [this] { return session_->selectedShopId_; });
    }
    session_ = std::make_unique<AuthenticatedWorkspaceSession>(
        directory_, http_, *config_,
        [this](const QString& uid, const QString& hash) -> std::shared_ptr<AuthorizedWorkspace> {
          opens_.append({uid, hash});
          if (grantsVerified_) {
            return SecureAuthorizedWorkspace::secure(
                config_->grantKeys(), config_->offlinePolicy(), kShop,
                QStringLiteral("carvelo.cloud.") + hash + QStringLiteral(".offline.v1"), uid,
                config_->usesAuthenticatedGrantTime(), {secureReadOf(sealed_), secureWriteOf(sealed_), nullptr});
          }
          workspaces_.push_back(std::make_shared<RecordingWorkspace>());
          return workspaces_.back();
        },
        nullptr, controller_, [] { return readyFuture(std::optional<QString>()); }, support_.path(), consent_,
        [this](const QString& uid, const QString& deviceId, HostedDeviceBinding phase) {
          binds_.push_back({uid, deviceId, phase});
          if (failBinding_ && *failBinding_ == phase) {
            return failedFuture<void>(std::make_exception_ptr(StateError(QStringLiteral("Device binding mismatch"))));
          }
          return succeededFuture();
        },
        [](const std::optional<QString>&) { return succeededFuture(); });
    serve();
  }

  // Answers every request by its address, as the services would.
  void serve() {
    for (int i = 0; i < 5000; ++i) {
      http_->answer([this](const HttpRequest& request) { return readyFuture(route(request)); });
    }
  }

  HttpResponse route(const HttpRequest& request) {
    const QString path = request.url.path();
    const QString deviceId = QUrlQuery(request.url).queryItemValue(QStringLiteral("deviceId"));
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    if (request.url.host() == QLatin1String("identity.carvelo.test")) {
      return {200,
              {},
              bytesOf(testing::signInAnswer(signedIn_.toStdString(), "refresh-1",
                                            testing::tokenClaims(signedIn_.toStdString(), now, now + 3600)))};
    }
    if (path == QLatin1String("/v1/shops/")) {
      Json list = Json::array();
      list.push_back({{"shopId", kShop.toStdString()}, {"role", role_.toStdString()}, {"status", "active"}});
      return {200, {}, bytesOf({{"businesses", list}})};
    }
    if (path.endsWith(QLatin1String("/sync/bootstrap"))) return bootstrapPage(QUrlQuery(request.url));
    if (path.endsWith(QLatin1String("/devices/register"))) {
      pagesAtRegistration_.push_back(requestsTo(QStringLiteral("/sync/bootstrap")));
      if (registerStatus_ != 200)
        return {registerStatus_, {}, bytesOf({{"detail", {{"code", "deviceApprovalRequired"}}}})};
      return {200, {}, bytesOf({{"status", "approved"}})};
    }
    if (path.endsWith(QLatin1String("/authorization/evidence"))) {
      return {200,
              {},
              bytesOf({{"uid", signedIn_.toStdString()},
                       {"shopId", kShop.toStdString()},
                       {"deviceId", deviceId.toStdString()},
                       {"role", role_.toStdString()},
                       {"authEpoch", epoch_},
                       {"policyVersion", 1},
                       {"active", true},
                       {"serverTime", now}})};
    }
    if (path.endsWith(QLatin1String("/authorization/offline-grant"))) {
      const Json asked = Json::parse(request.body.toStdString());
      Json payload = Json::object();
      payload["actions"] = Json::array({"expense.record", "preferences.save", "reminder.status"});
      payload["authEpoch"] = epoch_;
      payload["deviceId"] = asked.at("deviceId");
      payload["exp"] = now + 3600;
      payload["grantId"] = "grant-1";
      payload["iat"] = now - 5;
      payload["policyVersion"] = 1;
      payload["role"] = role_.toStdString();
      payload["shopId"] = kShop.toStdString();
      payload["uid"] = signedIn_.toStdString();
      return {200, {}, GrantKey::instance().envelope(payload)};
    }
    if (path.endsWith(QLatin1String("/sync/capabilities"))) {
      Json capabilities = Json::parse(R"({
        "v2Ready": true, "ledgerMode": "v2", "timezone": "Asia/Kathmandu", "bootstrap": "journalReplayPinnedV2",
        "supportedOperationTypes": ["ledger.commit.v2"],
        "allowedCommands": ["medicine.register", "medicine.edit", "batch.register", "purchase.confirm",
                            "sale.confirm", "party.save", "payment.record", "expense.record", "stock.adjust",
                            "return.record", "expense.reverse"],
        "hostedDeployment": {"contract": "carvelo-hosted-ledger-v2-r4", "firebaseProject": "carvelo-prod"}})");
      capabilities["v2Ready"] = capabilitiesReady_;
      capabilities["role"] = role_.toStdString();
      capabilities["hostedDeployment"]["uid"] = signedIn_.toStdString();
      capabilities["hostedDeployment"]["shopId"] = kShop.toStdString();
      capabilities["hostedDeployment"]["deviceId"] = deviceId.toStdString();
      return {200, {}, bytesOf(capabilities)};
    }
    return {404, {}, {}};
  }

  // One journal entry a page, an expense each, up to the pinned cursor.
  HttpResponse bootstrapPage(const QUrlQuery& query) {
    const std::int64_t cursor = query.queryItemValue(QStringLiteral("after")).toLongLong() + 1;
    const std::string expenseId = "exp-" + std::to_string(cursor);
    Json entries = Json::array();
    entries.push_back(testing::pages::entry(
        cursor, {testing::pages::effect("expenses", testing::pages::expense(expenseId.c_str(), cursor))}));
    Json page = Json::object();
    page["entries"] = entries;
    page["nextCursor"] = cursor;
    page["hasMore"] = cursor < journalLength_;
    page["contractVersion"] = 2;
    page["pinnedCursor"] = journalLength_;
    return {200, {}, bytesOf(page)};
  }

  void signIn(const QString& uid = kOwner) {
    signedIn_ = uid;
    awaitOnEventLoop(controller_->signIn(uid + QStringLiteral("@shop.test"), QStringLiteral("secret")));
  }

  // How many requests went to addresses ending in `suffix`.
  int requestsTo(const QString& suffix) const {
    int count = 0;
    for (const HttpRequest& request : http_->requests()) count += request.url.path().endsWith(suffix) ? 1 : 0;
    return count;
  }

  // The session's steps the access flow runs.
  void select(const QString& shopId) { session_->selectedShopId_ = shopId; }
  void failCleanup() { session_->cleanupFailed_ = true; }
  QFuture<void> open(std::optional<QString> offlineUid = std::nullopt) {
    return session_->openWorkspace(std::move(offlineUid));
  }
  std::shared_ptr<ReplicaConnection> replica() const { return session_->database_; }
  std::shared_ptr<const ControlledStagingGate> gate() const { return session_->gate_; }
  bool expiryArmed() const { return session_->accessExpiryTimer_ && session_->accessExpiryTimer_->isActive(); }
  std::shared_ptr<AuthorizedWorkspace> authorizedWorkspace() const { return session_->workspace_; }
  std::shared_ptr<RecordingWorkspace> workspace() const {
    return std::static_pointer_cast<RecordingWorkspace>(session_->workspace_);
  }

  QString replicaFolder(const QString& uid, const QString& shopId) const {
    const Json key = Json::array(
        {"carvelo-prod", config_->apiBase().toString().toStdString(), uid.toStdString(), shopId.toStdString()});
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(QByteArray::fromStdString(key.dump()), QCryptographicHash::Sha256).toHex());
    return support_.filePath(QStringLiteral("cloud-replicas/") + hash);
  }

  template <typename T>
  T onReplica(std::function<T(LocalDatabase&)> task) {
    return awaitOnEventLoop(replica()->run<T>(std::move(task)));
  }

  QString metadata(const char* key) {
    return onReplica<QString>(
        [key](LocalDatabase& database) { return database.metadata(QString::fromLatin1(key)).value_or(QString()); });
  }

  void markBootstrapped() {
    onReplica<bool>([](LocalDatabase& database) {
      database.connection().exec("INSERT INTO bootstrap_state(id, pinned_cursor, status) VALUES(1, 0, 'ready')");
      return true;
    });
  }

  // Signed in, the business selected, the replica open and filled, and the
  // consent given earlier: what enrolment finds when all goes well.
  void openReadyReplica(bool hostedProduction = true) {
    start(hostedProduction);
    signIn();
    select(kShop);
    awaitOnEventLoop(open());
    markBootstrapped();
    if (hostedProduction) storeConsent();
  }

  std::vector<HostedDeviceBinding> phases() const {
    std::vector<HostedDeviceBinding> found;
    for (const BindCall& call : binds_) found.push_back(call.phase);
    return found;
  }

  void setReplicaMetadata(const char* key, const QString& value) {
    onReplica<bool>([key, value](LocalDatabase& database) {
      database.setMetadata(QString::fromLatin1(key), value);
      return true;
    });
  }

  // The consent this device's user gave earlier, as the store keeps it.
  void storeConsent() { secure_.put(consent_->keyFor(signedIn_, metadata("deviceId")), QStringLiteral("allow")); }

  std::shared_ptr<ScriptedHttpClient> http_ = std::make_shared<ScriptedHttpClient>();
  QTemporaryDir support_;
  MemorySecureStore secure_;
  std::optional<AuthenticatedWorkspaceConfig> config_;
  std::optional<OsSecureTokenStore> tokens_;
  std::shared_ptr<FirebaseSessionController> controller_;
  std::shared_ptr<BusinessDirectory> directory_;
  std::shared_ptr<HostedSyncConsentStore> consent_;
  std::unique_ptr<AuthenticatedWorkspaceSession> session_;
  QList<std::pair<QString, QString>> opens_;
  std::vector<std::shared_ptr<RecordingWorkspace>> workspaces_;
  std::vector<BindCall> binds_;
  std::optional<HostedDeviceBinding> failBinding_;
  QString signedIn_ = kOwner;
  QString role_ = QStringLiteral("owner");
  int registerStatus_ = 200;
  bool capabilitiesReady_ = true;
  std::int64_t epoch_ = 3;
  std::int64_t journalLength_ = 0;
  // How many bootstrap pages had been fetched at each device registration.
  std::vector<int> pagesAtRegistration_;
  // The session's workspaces verify real grants in a sealed store.
  bool grantsVerified_ = false;
  QTemporaryDir sealedFolder_;
  SealedSecureStore sealed_{std::make_shared<MemorySecureStore>(), sealedFolder_.filePath(QStringLiteral("sealed"))};
};

template <typename T>
QString failureText(QFuture<T> future) {
  try {
    awaitOnEventLoop(std::move(future));
  } catch (const CarveloError& error) {
    return error.message();
  } catch (const BusinessValidationException& refusal) {
    return refusal.errors().valueOr(QStringLiteral("permission"));
  } catch (const std::exception& other) {
    return QString::fromUtf8(other.what());
  }
  return {};
}

// The status of the refused request that failed `future`, else 0.
int refusedStatus(QFuture<void> future) {
  try {
    awaitOnEventLoop(std::move(future));
  } catch (const SyncHttpException& refusal) {
    return refusal.status();
  } catch (...) {
  }
  return 0;
}

const QString kRoleSentence = QStringLiteral("This local workspace role cannot perform this operation.");
const QString kRecheck = QStringLiteral("Recheck workspace authorization before saving.");

LedgerCommand expense(const QString& key) {
  return RecordOperatingExpense{key, QStringLiteral("Rent"), QStringLiteral("December"), 100, DateTime::nowUtc()};
}

TEST_F(AuthenticatedWorkspaceSessionOpeningTest, AUserAndBusinessOpenOneReplicaFolderProvisionedOnce) {
  start();
  signIn();
  select(kShop);
  awaitOnEventLoop(open());

  const QString folder = replicaFolder(kOwner, kShop);
  EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/operational.sqlite")));
  ASSERT_EQ(opens_.size(), 1);
  EXPECT_EQ(opens_[0].first, kOwner);
  EXPECT_EQ(opens_[0].second, QFileInfo(folder).fileName());
  EXPECT_EQ(metadata("shopId"), kShop);
  EXPECT_EQ(metadata("timezone"), QStringLiteral("Asia/Kathmandu"));
  const QString deviceId = metadata("deviceId");
  EXPECT_FALSE(deviceId.isEmpty());
  ASSERT_NE(session_->sqliteRepository(), nullptr);
  EXPECT_TRUE(session_->sqliteRepository()->confirmsHostedWrites());
  EXPECT_FALSE(session_->workspaceReady()) << "enrolment decides in hosted production";

  // Another session of the same user and business finds the same replica.
  start();
  signIn();
  select(kShop);
  awaitOnEventLoop(open());
  EXPECT_EQ(metadata("deviceId"), deviceId);
  EXPECT_EQ(opens_[1].second, opens_[0].second);

  // No raw identifier appears in the path; other users and businesses live elsewhere.
  EXPECT_FALSE(folder.contains(kOwner));
  EXPECT_FALSE(folder.contains(kShop));
  EXPECT_NE(replicaFolder(QStringLiteral("user-2"), kShop), folder);
  EXPECT_NE(replicaFolder(kOwner, QStringLiteral("shop-2")), folder);
}

TEST_F(AuthenticatedWorkspaceSessionOpeningTest, AnOpenWithoutWhatItNeedsFailsAndCreatesNothing) {
  struct Case {
    const char* what;
    bool signedIn;
    QString shop;
    std::optional<QString> offlineUid;
    bool cleanupFailed;
    QString failure;
  };
  const std::vector<Case> cases = {
      {"no identity and no remembered user", false, kShop, std::nullopt, false, QStringLiteral("Identity required")},
      {"no business", true, QString(), std::nullopt, false, QStringLiteral("Business not selected")},
      {"a remembered user without a replica", false, kShop, kOwner, false,
       QStringLiteral("Remembered workspace missing")},
      {"a clean-up that failed", true, kShop, std::nullopt, true, QStringLiteral("Retry secure cleanup first")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start();
    if (c.signedIn) signIn();
    select(c.shop);
    if (c.cleanupFailed) failCleanup();
    EXPECT_EQ(failureText(open(c.offlineUid)), c.failure);
    EXPECT_FALSE(QFileInfo::exists(support_.filePath(QStringLiteral("cloud-replicas"))));
    EXPECT_TRUE(opens_.isEmpty());
    EXPECT_EQ(session_->sqliteRepository(), nullptr);
  }
}

TEST_F(AuthenticatedWorkspaceSessionOpeningTest, AReplicaBoundToAnotherBusinessOrTimeZoneIsRefusedAndClosed) {
  struct Case {
    const char* key;
    QString value;
  };
  for (const Case& c : {Case{"shopId", QStringLiteral("shop-2")}, Case{"timezone", QStringLiteral("UTC")}}) {
    SCOPED_TRACE(c.key);
    QDir(support_.filePath(QStringLiteral("cloud-replicas"))).removeRecursively();
    start();
    signIn();
    select(kShop);
    awaitOnEventLoop(open());
    setReplicaMetadata(c.key, c.value);

    start();
    signIn();
    select(kShop);
    EXPECT_EQ(failureText(open()), QStringLiteral("Workspace binding mismatch"));
    // The workspace was closed again: the session names no open shop.
    EXPECT_EQ(session_->workspaceShopId(), std::nullopt);
    ASSERT_EQ(workspaces_.size(), 2u);
    EXPECT_EQ(workspaces_.back()->closes, 1);
    EXPECT_EQ(session_->sqliteRepository(), nullptr);
    EXPECT_EQ(replica(), nullptr);
    workspaces_.clear();
  }
}

TEST_F(AuthenticatedWorkspaceSessionOpeningTest, AnOfflineOpenUsesTheRememberedUsersExistingReplica) {
  start();
  signIn();
  select(kShop);
  awaitOnEventLoop(open());
  const QString deviceId = metadata("deviceId");

  start();  // not signed in: the remembered user opens offline
  select(kShop);
  awaitOnEventLoop(open(kOwner));
  EXPECT_EQ(metadata("deviceId"), deviceId);
  EXPECT_EQ(opens_.back().first, kOwner);
}

TEST_F(AuthenticatedWorkspaceSessionOpeningTest, AnOwnerEnrolsRenewsAndBecomesReadyWhenTheGateClears) {
  openReadyReplica();
  const QString deviceId = metadata("deviceId");
  awaitOnEventLoop(session_->enrollAndRenew());

  EXPECT_EQ(requestsTo(QStringLiteral("/devices/register")), 1);
  EXPECT_EQ(workspace()->renewals, QStringList{QStringLiteral("expense.record")});
  ASSERT_FALSE(workspace()->evidences.empty());
  EXPECT_EQ(workspace()->evidences.front().deviceId, deviceId);
  EXPECT_EQ(phases(),
            (std::vector<HostedDeviceBinding>{HostedDeviceBinding::beforeEnrollment, HostedDeviceBinding::afterApproval,
                                              HostedDeviceBinding::restore}));
  for (const BindCall& call : binds_) {
    EXPECT_EQ(call.uid, kOwner);
    EXPECT_EQ(call.deviceId, deviceId);
  }
  EXPECT_EQ(session_->deviceId(), deviceId);
  EXPECT_EQ(session_->workspaceShopId(), kShop);
  EXPECT_TRUE(session_->hasConsentStore());
  EXPECT_TRUE(session_->consentGiven());
  EXPECT_TRUE(session_->workspaceReady());
  EXPECT_FALSE(session_->offline());
  EXPECT_TRUE(expiryArmed());
  EXPECT_TRUE(session_->acceptsWrites());
  EXPECT_NE(gate(), nullptr);

  // Gone with the session, the workspace is held by nothing else and was
  // released exactly once by everything that held it.
  session_.reset();
  testing::drainEvents();
  EXPECT_EQ(workspaces_.back().use_count(), 1);
}

TEST_F(AuthenticatedWorkspaceSessionOpeningTest, ACashierRenewsTheReminderAction) {
  role_ = QStringLiteral("cashier");
  openReadyReplica();
  awaitOnEventLoop(session_->enrollAndRenew());
  EXPECT_EQ(workspace()->renewals, QStringList{QStringLiteral("reminder.status")});
  EXPECT_TRUE(session_->workspaceReady());
}

TEST_F(AuthenticatedWorkspaceSessionOpeningTest, WithoutConsentEnrolmentLeavesTheWorkspaceNotReady) {
  start();
  signIn();
  select(kShop);
  awaitOnEventLoop(open());
  markBootstrapped();
  awaitOnEventLoop(session_->enrollAndRenew());
  EXPECT_FALSE(session_->consentGiven());
  EXPECT_FALSE(session_->workspaceReady());
  EXPECT_FALSE(expiryArmed());
}

TEST_F(AuthenticatedWorkspaceSessionOpeningTest, AFailedEnrolmentStopsWhereItFailedAndDropsTheGrantUnlessTemporary) {
  struct Case {
    const char* what;
    int registerStatus;
    std::optional<HostedDeviceBinding> failBinding;
    int status;  // of the refusal passed on, or 0 for another failure
    std::vector<HostedDeviceBinding> phases;
    int registrations;
    int evidenceRequests;
    int discards;
  };
  const std::vector<Case> cases = {
      {"a device waiting for approval", 428, std::nullopt, 428, {HostedDeviceBinding::beforeEnrollment}, 1, 0, 1},
      {"a device registered to another user here",
       200,
       HostedDeviceBinding::beforeEnrollment,
       0,
       {HostedDeviceBinding::beforeEnrollment},
       0,
       0,
       1},
      {"an approved device id that cannot be kept",
       200,
       HostedDeviceBinding::afterApproval,
       0,
       {HostedDeviceBinding::beforeEnrollment, HostedDeviceBinding::afterApproval},
       1,
       1,
       1},
      {"a refused device", 403, std::nullopt, 403, {HostedDeviceBinding::beforeEnrollment}, 1, 0, 1},
      {"the service out of reach", 503, std::nullopt, 503, {HostedDeviceBinding::beforeEnrollment}, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QDir(support_.filePath(QStringLiteral("cloud-replicas"))).removeRecursively();
    registerStatus_ = c.registerStatus;
    failBinding_ = c.failBinding;
    binds_.clear();
    openReadyReplica();
    const QFuture<void> enrolment = session_->enrollAndRenew();
    if (c.status != 0) {
      EXPECT_EQ(refusedStatus(enrolment), c.status);
    } else {
      EXPECT_EQ(failureText(enrolment), QStringLiteral("Device binding mismatch"));
    }
    EXPECT_EQ(phases(), c.phases);
    EXPECT_EQ(requestsTo(QStringLiteral("/devices/register")), c.registrations);
    EXPECT_EQ(requestsTo(QStringLiteral("/authorization/evidence")), c.evidenceRequests);
    EXPECT_EQ(requestsTo(QStringLiteral("/authorization/offline-grant")), 0);
    EXPECT_EQ(workspace()->discards, c.discards);
    EXPECT_FALSE(session_->workspaceReady());
    EXPECT_EQ(gate(), nullptr);
    http_ = std::make_shared<ScriptedHttpClient>();
  }
}

TEST_F(AuthenticatedWorkspaceSessionOpeningTest, ARoleWithoutAnOfflineActionOpensReadOnlyWithoutAGrant) {
  for (const char* role : {"inventoryOperator", "viewer"}) {
    SCOPED_TRACE(role);
    QDir(support_.filePath(QStringLiteral("cloud-replicas"))).removeRecursively();
    http_ = std::make_shared<ScriptedHttpClient>();
    role_ = QString::fromLatin1(role);
    openReadyReplica();
    awaitOnEventLoop(session_->enrollAndRenew());

    EXPECT_EQ(requestsTo(QStringLiteral("/authorization/offline-grant")), 0) << "no renewal reaches the service";
    EXPECT_TRUE(workspace()->renewals.isEmpty());
    EXPECT_GE(workspace()->discards, 1);
    EXPECT_FALSE(expiryArmed());
    EXPECT_TRUE(session_->workspaceReady());
    EXPECT_FALSE(session_->offline());
    ASSERT_NE(session_->repository(), nullptr);
    EXPECT_FALSE(session_->acceptsWrites());
    EXPECT_FALSE(session_->repository()->acceptsWrites());
    EXPECT_EQ(failureText(session_->sqliteRepository()->executeLedger(expense(QStringLiteral("e1")))), kRoleSentence);
    // Reads go on as for any member.
    EXPECT_NE(awaitOnEventLoop(session_->repository()->loadDashboard()), nullptr);
  }
}

TEST_F(AuthenticatedWorkspaceSessionOpeningTest, AWriteIsCheckedAgainstTheOpenReadyWorkspace) {
  openReadyReplica();
  const std::shared_ptr<SqliteBusinessRepository> repository = session_->sqliteRepository();
  EXPECT_EQ(failureText(repository->executeLedger(expense(QStringLiteral("e1")))), kRecheck) << "not ready yet";

  awaitOnEventLoop(session_->enrollAndRenew());
  ASSERT_TRUE(session_->workspaceReady());
  EXPECT_EQ(failureText(repository->executeLedger(expense(QStringLiteral("e2")))), QString());

  session_->setForeground(false);
  EXPECT_EQ(failureText(repository->executeLedger(expense(QStringLiteral("e3")))), kRecheck) << "in the background";
}

TEST_F(AuthenticatedWorkspaceSessionOpeningTest, OneGateEvaluationAsksForEvidenceAndTheDeploymentOnce) {
  openReadyReplica();
  awaitOnEventLoop(session_->enrollAndRenew());
  ASSERT_NE(gate(), nullptr);

  struct Evaluation {
    const char* what;
    std::function<void()> run;
  };
  const std::vector<Evaluation> evaluations = {
      {"a cycle's check", [&] { EXPECT_TRUE(awaitOnEventLoop(gate()->permitsCycle())); }},
      {"an inspection",
       [&] {
         const StagingInspection inspection = awaitOnEventLoop(gate()->inspect());
         EXPECT_EQ(inspection.size(), kStagingSyncChecks.size());
         for (const auto& [check, passed] : inspection) EXPECT_TRUE(passed) << static_cast<int>(check);
       }},
      {"a bootstrap page's check", [&] { EXPECT_TRUE(awaitOnEventLoop(gate()->permitsBootstrapPage())); }},
  };
  for (const Evaluation& evaluation : evaluations) {
    SCOPED_TRACE(evaluation.what);
    const int evidence = requestsTo(QStringLiteral("/authorization/evidence"));
    const int capabilities = requestsTo(QStringLiteral("/sync/capabilities"));
    const std::size_t binds = binds_.size();
    const std::size_t recorded = workspace()->evidences.size();
    evaluation.run();
    EXPECT_EQ(requestsTo(QStringLiteral("/authorization/evidence")) - evidence, 1);
    EXPECT_EQ(requestsTo(QStringLiteral("/sync/capabilities")) - capabilities, 1);
    EXPECT_EQ(binds_.size() - binds, 1u);
    EXPECT_EQ(workspace()->evidences.size() - recorded, 1u);
  }
}

TEST_F(AuthenticatedWorkspaceSessionOpeningTest, AJournalRowWithoutSyncContextFailsTheLegacyCheck) {
  openReadyReplica();
  awaitOnEventLoop(session_->enrollAndRenew());
  EXPECT_TRUE(awaitOnEventLoop(gate()->inspect()).at(StagingSyncCheck::noLegacyWorkspace));

  const QString deviceId = metadata("deviceId");
  onReplica<bool>([deviceId](LocalDatabase& database) {
    sqlite::Statement insert = database.connection().prepare(
        "INSERT INTO local_operation(id, fingerprint, type, created_at, actor_id, device_id, payload) "
        "VALUES('legacy-1', 'f', 'expense.record', '2026-01-01T00:00:00.000Z', 'user-1', ?1, '{}')");
    insert.bind(1, deviceId);
    insert.step();
    return true;
  });
  const StagingInspection inspection = awaitOnEventLoop(gate()->inspect());
  EXPECT_FALSE(inspection.at(StagingSyncCheck::noLegacyWorkspace));
  EXPECT_TRUE(inspection.at(StagingSyncCheck::bootstrapReady));
  EXPECT_FALSE(awaitOnEventLoop(gate()->permitsCycle()));
  // The check reads the index kept of exactly those rows, not the payloads.
  EXPECT_TRUE(onReplica<bool>([](LocalDatabase& database) {
    return database.connection()
        .prepare("SELECT 1 FROM sqlite_master WHERE type='index' AND name='local_operation_without_sync_context'")
        .step();
  }));
}

TEST_F(AuthenticatedWorkspaceSessionOpeningTest, PendingApprovalsNameTheReleaseChecksNotProvidedOrFailed) {
  const QStringList all = {QStringLiteral("Ledger compatibility approval is required."),
                           QStringLiteral("Financial correction policy approval is required."),
                           QStringLiteral("Stock authority verification is required.")};
  start(false);
  EXPECT_EQ(session_->pendingDeploymentApprovals(), all) << "outside hosted production none is provided";

  openReadyReplica();
  EXPECT_TRUE(session_->pendingDeploymentApprovals().isEmpty());
  awaitOnEventLoop(session_->enrollAndRenew());
  // The deployment no longer matches: the inspection marks the ledger approval failed.
  capabilitiesReady_ = false;
  awaitOnEventLoop(session_->bootstrapPage());  // keeps the inspection it made
  EXPECT_FALSE(session_->gateInspection().at(StagingSyncCheck::ledgerParityApproved));
  EXPECT_EQ(session_->pendingDeploymentApprovals(), QStringList{all.first()});
}

TEST_F(AuthenticatedWorkspaceSessionOpeningTest, ABootstrapPageNeedsAGateConsentAndEveryOtherCheck) {
  start();
  EXPECT_EQ(failureText(session_->bootstrapPage()), QStringLiteral("Enroll first"));

  openReadyReplica();
  awaitOnEventLoop(session_->enrollAndRenew());
  ASSERT_NE(gate(), nullptr);
  awaitOnEventLoop(session_->setConsent(false));
  awaitOnEventLoop(session_->bootstrapPage());
  EXPECT_FALSE(session_->gateInspection().empty()) << "the inspection is kept";
  EXPECT_FALSE(session_->gateInspection().at(StagingSyncCheck::explicitOperatorConsent));
  EXPECT_EQ(requestsTo(QStringLiteral("/sync/bootstrap")), 0);
}

TEST_F(AuthenticatedWorkspaceSessionOpeningTest, AGateRunKeepsAWriteAuthorizationValidUnlessTheMembershipChanged) {
  grantsVerified_ = true;
  openReadyReplica();
  awaitOnEventLoop(session_->enrollAndRenew());
  ASSERT_TRUE(session_->workspaceReady());
  const QString deviceId = metadata("deviceId");
  const QString expenseAction = QStringLiteral("expense.record");
  const std::shared_ptr<AuthorizedWorkspace> workspace = authorizedWorkspace();
  const CommandAuthorizationPtr authorization =
      awaitOnEventLoop(workspace->authorize(expenseAction, kOwner, deviceId, kShop));

  // Every cycle's gate records the same evidence again: the write in flight stays authorized.
  for (int run = 0; run < 3; ++run) EXPECT_TRUE(awaitOnEventLoop(gate()->permitsCycle()));
  EXPECT_NO_THROW(authorization->check(expenseAction, kOwner, deviceId, kShop));
  EXPECT_NO_THROW(awaitOnEventLoop(session_->sqliteRepository()->executeLedger(expense(QStringLiteral("e1")))));

  // A new membership epoch does void it.
  epoch_ = 4;
  awaitOnEventLoop(gate()->permitsCycle());
  try {
    authorization->check(expenseAction, kOwner, deviceId, kShop);
    ADD_FAILURE() << "the authorization outlived a changed membership";
  } catch (const OfflineGrantException& refusal) {
    EXPECT_EQ(refusal.code(), QStringLiteral("bindingMismatch"));
  }
}

TEST_F(AuthenticatedWorkspaceSessionOpeningTest, AnAccessFlowFillsANewReplicaAtMostOneHundredPagesAtATime) {
  // The device enrolled before, with consent, on a replica the shop's
  // journal has not reached yet.
  start();
  signIn();
  select(kShop);
  awaitOnEventLoop(open());
  storeConsent();
  journalLength_ = 150;

  start();
  signIn();
  // Every page crosses to the replica thread and back many times: the loop
  // runs until the session reports ready, woken by each event, not polled.
  QEventLoop loop;
  QObject::connect(session_.get(), &WorkspaceAccessSession::changed, &loop, [&] {
    if (session_->workspaceReady()) loop.quit();
  });
  QTimer::singleShot(120000, &loop, [&] {
    ADD_FAILURE() << "the replica never became ready";
    loop.quit();
  });
  session_->connectCustomer();
  if (!session_->workspaceReady()) loop.exec();
  ASSERT_TRUE(session_->workspaceReady());

  EXPECT_EQ(requestsTo(QStringLiteral("/sync/bootstrap")), 150);
  // The first flow stops at the cap; the next one, started at once, finishes the replica.
  EXPECT_EQ(pagesAtRegistration_, (std::vector<int>{0, 100}));
  EXPECT_TRUE(expiryArmed());
}

TEST_F(AuthenticatedWorkspaceSessionOpeningTest,
       OutsideHostedProductionTheReplicaOpensAsItsBootstrapStandsWithoutHooks) {
  start(false);
  signIn();
  select(kShop);
  awaitOnEventLoop(open());
  EXPECT_FALSE(session_->workspaceReady()) << "a new replica is not filled";
  markBootstrapped();

  start(false);
  signIn();
  select(kShop);
  awaitOnEventLoop(open());
  EXPECT_TRUE(session_->workspaceReady());
  ASSERT_NE(session_->sqliteRepository(), nullptr);
  EXPECT_TRUE(session_->sqliteRepository()->hasAuthorizedWorkspace());
  EXPECT_FALSE(session_->sqliteRepository()->confirmsHostedWrites());
}

TEST_F(AuthenticatedWorkspaceSessionOpeningTest, AnOpenThatLosesTheForegroundMidwayLeavesNothingOpen) {
  start(false);
  signIn();
  select(kShop);
  const QFuture<void> opening = open();
  session_->setForeground(false);
  EXPECT_EQ(failureText(opening), QString());
  EXPECT_EQ(session_->sqliteRepository(), nullptr);
  EXPECT_EQ(replica(), nullptr);
  ASSERT_EQ(workspaces_.size(), 1u);
  EXPECT_EQ(workspaces_.front()->closes, 1);
}

}  // namespace authenticated_workspace_session_opening_test

}  // namespace carvelo
