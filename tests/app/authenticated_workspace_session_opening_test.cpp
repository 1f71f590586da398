#include "app/authenticated_workspace_session.h"

#include "app/event_loop_support.h"
#include "core/async/futures.h"
#include "core/support/validation_exceptions.h"
#include "data/auth/offline_grant_exception.h"
#include "data/hosted/async_steps.h"
#include "data/hosted/authenticated_workspace_config.h"
#include "data/hosted/business_directory.h"
#include "data/hosted/event_loop_wait.h"
#include "data/hosted/firebase_session_controller.h"
#include "data/hosted/hosted_sync_consent_store.h"
#include "data/hosted/identity_test_support.h"
#include "data/hosted/memory_secure_store.h"
#include "data/hosted/scripted_http_client.h"
#include "data/hosted/secure_token_store.h"
#include "data/hosted/sync_http_exception.h"
#include "data/local/local_database.h"
#include "data/local/sqlite_business_repository.h"
#include "data/sync/controlled_staging_gate.h"
#include "data/sync/replica_connection.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace carvelo {

using testing::awaitOnEventLoop;
using testing::ScriptedHttpClient;

namespace {

const QString kShop = QStringLiteral("shop-1");
const QString kOwner = QStringLiteral("user-1");
const QString kApi = QStringLiteral("https://api.carvelo.test");
// 32 bytes 0x00..0x1f, base64url without padding: a pinned key no grant here is checked against.
const QString kGrantKey = QStringLiteral("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8");

HostedBuildValues buildValues(bool hostedProduction) {
  HostedBuildValues values;
  values.firebaseProjectId = QStringLiteral("carvelo-prod");
  values.firebaseWebApiKey = QStringLiteral("AIzaSyA-test-key-0123456789abcdefghijkl");
  values.syncApi = hostedProduction ? kApi : QStringLiteral("https://dev.carvelo.test");
  values.productionApiOrigin = kApi;
  values.stagingApiHost = QStringLiteral("staging.carvelo.test");
  values.syncEnvironment = hostedProduction ? QStringLiteral("production") : QStringLiteral("development");
  values.grantKeys = QStringLiteral(R"({"carvelo-prod-1":"%1"})").arg(kGrantKey);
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
  std::int64_t grantExpiry() const override { return std::numeric_limits<std::int64_t>::max(); }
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

}  // namespace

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
        [this](const QString& uid, const QString& hash) {
          opens_.append({uid, hash});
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
    for (int i = 0; i < 400; ++i) {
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
    if (path.endsWith(QLatin1String("/devices/register"))) {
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
                       {"authEpoch", 3},
                       {"policyVersion", 1},
                       {"active", true},
                       {"serverTime", now}})};
    }
    if (path.endsWith(QLatin1String("/authorization/offline-grant"))) return {200, {}, QByteArray("signed-grant")};
    if (path.endsWith(QLatin1String("/sync/capabilities"))) {
      return {200,
              {},
              bytesOf({{"v2Ready", true},
                       {"ledgerMode", "v2"},
                       {"timezone", "Asia/Kathmandu"},
                       {"bootstrap", "journalReplayPinnedV2"},
                       {"supportedOperationTypes", {"ledger.commit.v2"}},
                       {"allowedCommands", Json::array()},
                       {"role", role_.toStdString()},
                       {"hostedDeployment",
                        {{"contract", "carvelo-hosted-ledger-v2-r4"},
                         {"firebaseProject", "carvelo-prod"},
                         {"uid", signedIn_.toStdString()},
                         {"shopId", kShop.toStdString()},
                         {"deviceId", deviceId.toStdString()}}}})};
    }
    return {404, {}, {}};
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
  QFuture<void> open(std::optional<QString> offlineUid = std::nullopt) {
    return session_->openWorkspace(std::move(offlineUid));
  }
  std::shared_ptr<ReplicaConnection> replica() const { return session_->database_; }
  std::shared_ptr<const ControlledStagingGate> gate() const { return session_->gate_; }
  bool expiryArmed() const { return session_->accessExpiryTimer_ && session_->accessExpiryTimer_->isActive(); }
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
};

namespace {

QString failureText(QFuture<void> future) {
  try {
    awaitOnEventLoop(std::move(future));
  } catch (const CarveloError& error) {
    return error.message();
  }
  return {};
}

}  // namespace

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
  EXPECT_TRUE(session_->sqliteRepository()->hasHostedAuthorizer());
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
    QString failure;
  };
  const std::vector<Case> cases = {
      {"no identity and no remembered user", false, kShop, std::nullopt, QStringLiteral("Identity required")},
      {"no business", true, QString(), std::nullopt, QStringLiteral("Business not selected")},
      {"a remembered user without a replica", false, kShop, kOwner, QStringLiteral("Remembered workspace missing")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start();
    if (c.signedIn) signIn();
    select(c.shop);
    EXPECT_EQ(failureText(open(c.offlineUid)), c.failure);
    EXPECT_FALSE(QFileInfo::exists(support_.filePath(QStringLiteral("cloud-replicas"))));
    EXPECT_TRUE(opens_.isEmpty());
    EXPECT_EQ(session_->sqliteRepository(), nullptr);
  }
}

}  // namespace carvelo
