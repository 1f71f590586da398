// One shop with devices, each an app as a hosted production build runs it, against carvelo-syncd running in a
// process of its own: the fixture the end-to-end tests share.

#pragma once

#include "app/app_scope.h"
#include "app/event_loop_support.h"
#include "app/host_channel.h"
#include "app/session/authenticated_workspace_session.h"
#include "app/session/service_backed_device.h"
#include "app/session/workspace_session_steps.h"
#include "channel/channel_names.h"
#include "channel/standard_method_codec.h"
#include "core/records/server_confirmation_exception.h"
#include "core/support/validation_exceptions.h"
#include "data/auth/offline_grant_exception.h"
#include "data/hosted/event_loop_wait.h"
#include "data/hosted/firebase_session_controller.h"
#include "data/local/local_database.h"
#include "data/sync/sync_monitoring.h"
#include "e2e/shop_agreement.h"
#include "e2e/syncd_child.h"
#include "features/access/customer_access_controller.h"
#include "features/shared/failure_sentences.h"
#include "service/identity/unix_clock.h"
#include "service/ledger/engine_ledger_authority.h"
#include "service/ledger/push_commit.h"
#include "service/store/device_store.h"
#include "service/support/push_operations.h"
#include "service/support/test_database.h"
#include "support/wait_until.h"
#include "ui/app/app_lifecycle.h"
#include "ui/app/authenticated_app.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace carvelo::testing {
namespace two_device_shop {

inline constexpr const char* kPassword = "correct horse battery";
inline constexpr const char* kPushRoute = "/v1/shops/{shopId}/sync/push";
inline const QString kRoleRefusal = QStringLiteral("This local workspace role cannot perform this operation.");

struct Member {
  std::string uid;
  std::string email;
};

// What the service answered, "<status> <path>" a line.
struct Answers {
  QStringList lines;
  bool contains(int status, const QString& pathEnd = {}) const {
    for (const QString& line : lines) {
      if (line.startsWith(QString::number(status) + u' ') && line.endsWith(pathEnd)) return true;
    }
    return false;
  }
};

// The main app's scope over the signed-in device's workspace, as the signed-in root makes it.
inline std::unique_ptr<AppScope> mainAppScopeOf(ServiceBackedDevice& device, const std::string& shop,
                                                const Member& who) {
  AppScopeOverrides overrides;
  overrides.environment =
      ApplicationEnvironment(ApplicationMode::sync, QString::fromStdString(shop), QString::fromStdString(who.uid));
  overrides.repository = device.session().repository();
  overrides.acceptedLedgerRevision = device.session().ledgerRevision();
  // The device owns its session and outlives the scope.
  overrides.authenticatedWorkspaceSession =
      std::shared_ptr<WorkspaceAccessSession>(&device.session(), [](WorkspaceAccessSession*) {});
  return std::make_unique<AppScope>(std::move(overrides));
}

// The cause the device gives for a refused write, in the dialogs' words.
inline QString refusedWith(QFuture<SnapshotPtr> write) {
  try {
    awaitOnEventLoop(std::move(write));
  } catch (const ServerConfirmationException& refused) {
    EXPECT_EQ(refused.state(), ConfirmationState::rejected);
    return unconfirmedWriteText(refused);
  }
  ADD_FAILURE() << "The write was confirmed.";
  return {};
}

inline std::string errorText(const std::exception_ptr& failure) {
  if (!failure) return "none";
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    return error.what();
  }
  return "unknown";
}

class TwoDeviceShopTest : public DatabaseTest {
 protected:
  // The signed-in root's widgets need the widget application, made before
  // the first device would make a plain one.
  static void SetUpTestSuite() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "e2e_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
  }

  void SetUp() override {
    DatabaseTest::SetUp();
    if (IsSkipped()) return;
    ensureApplication();
    ASSERT_TRUE(dir_.isValid());
    service_ = std::make_unique<SyncdChild>(connectionString(), authority_);
    ASSERT_NO_FATAL_FAILURE(service_->start());
    address_ = service_->address();
    shop_ = uniqueId("shop");
    service_->admin({"create-shop", shop_, "Hillside Pharmacy"});
    service_->admin({"approve-shop", shop_});
  }

  void TearDown() override {
    devices_.clear();
    service_.reset();
  }

  Member member(const char* role) {
    Member added{{}, uniqueId(role) + "@shop.example"};
    added.uid = service_->addUser(added.email, kPassword);
    service_->admin({"add-member", shop_, added.uid, role});
    return added;
  }

  // The app on a device of its own, its answers from the service noted; started again over the same folder
  // when the name was started before.
  std::unique_ptr<ServiceBackedDevice> startApp(const QString& name) {
    auto app = std::make_unique<ServiceBackedDevice>(address_, dir_.filePath(name));
    Answers* answers = &answers_[name];
    app->client().onAnswer = [answers](const HttpRequest& request, const HttpResponse& answer) {
      answers->lines.append(QString::number(answer.status) + u' ' + request.url.path());
    };
    return app;
  }

  // The app on a device of its own for the rest of the test.
  ServiceBackedDevice& device(const QString& name) {
    devices_.push_back(startApp(name));
    return *devices_.back();
  }

  // Signs the member in on the device's screen; the device asks to join
  // (428) until the operator approves it, then waits on the deployment view
  // for the consent, given there, or, with "Connect and sync this device"
  // ticked at sign-in, given by the screen itself once approved; the
  // replica then fills and the workspace is ready, with the profile form
  // when the member is asked for the business profile.
  void admit(ServiceBackedDevice& app, CustomerAccessController& screen, const QString& name, const Member& who,
             bool connectAndSync = false) {
    signInOnScreen(screen, who.email, kPassword, connectAndSync);
    ASSERT_EQ(app.session().access(), CustomerAccess::waitingForApproval) << app.traces.join(u'\n').toStdString();
    EXPECT_TRUE(answers_[name].contains(428, QStringLiteral("/devices/register")));
    EXPECT_EQ(screen.heading().title, QStringLiteral("Device approval required"));
    // The screen names the device as the operator's list of the shop's devices does.
    EXPECT_EQ(screen.deviceIdText(), QStringLiteral("This device: ") + app.replicaDeviceId());
    service_->admin({"approve-device", shop_, app.replicaDeviceId().toStdString()});
    runOnScreen(screen, [&] { screen.retry(); });
    if (!connectAndSync) {
      ASSERT_EQ(app.session().access(), CustomerAccess::deploymentPending) << app.traces.join(u'\n').toStdString();
      EXPECT_EQ(screen.heading().title, QStringLiteral("Workspace setup pending"));
      EXPECT_TRUE(screen.consentEnabled());
      runOnScreen(screen, [&] { screen.changeConsent(true); });
      EXPECT_TRUE(app.session().consentGiven());
      runOnScreen(screen, [&] { screen.retry(); });
    }
    EXPECT_TRUE(app.session().consentGiven());
    ASSERT_TRUE(app.session().workspaceReady()) << app.traces.join(u'\n').toStdString();
  }

  // Admits the member's device; the first device of a new shop completes its
  // business profile.
  void join(ServiceBackedDevice& app, const QString& name, const Member& who, bool connectAndSync = false) {
    CustomerAccessController screen(app.session());
    ASSERT_NO_FATAL_FAILURE(admit(app, screen, name, who, connectAndSync));
    if (app.session().needsBusinessProfile()) {
      screen.setText(AccessField::businessName, QStringLiteral("Hillside Pharmacy"));
      screen.setText(AccessField::address, QStringLiteral("Ward 4, Pokhara"));
      runOnScreen(screen, [&] { screen.submit(); });
    }
    ASSERT_TRUE(app.session().workspaceReady()) << app.traces.join(u'\n').toStdString();
  }

  // An owner's and a cashier's desktop of the shop, each signed in and ready.
  void joinOwnerAndCashier(ServiceBackedDevice*& owner, ServiceBackedDevice*& cashier) {
    const Member ownerMember = member("owner");
    const Member cashierMember = member("cashier");
    owner = &device(QStringLiteral("owner"));
    ASSERT_NO_FATAL_FAILURE(join(*owner, QStringLiteral("owner"), ownerMember));
    cashier = &device(QStringLiteral("cashier"));
    ASSERT_NO_FATAL_FAILURE(join(*cashier, QStringLiteral("cashier"), cashierMember));
  }

  static SqliteBusinessRepository& repository(ServiceBackedDevice& app) { return *app.session().sqliteRepository(); }

  // One cycle, which must not fail (the session keeps the last failure until an access check clears it).
  static void sync(ServiceBackedDevice& app) {
    const std::exception_ptr before = app.session().lastError();
    app.finish(app.session().syncNow());
    EXPECT_EQ(app.session().lastError(), before) << errorText(app.session().lastError());
  }

  // Nothing the device journalled waits for the service any more (a change
  // the service refused stays refused).
  static void expectSettled(ServiceBackedDevice& app, const char* name) {
    for (const auto& [state, rows] : awaitOnEventLoop(repository(app).syncSummary())) {
      EXPECT_TRUE(state == QLatin1String("accepted") || state == QLatin1String("conflict"))
          << name << ": " << rows << " " << state.toStdString();
    }
    for (const HostedConfirmation& kept : awaitOnEventLoop(repository(app).hostedConfirmations())) {
      EXPECT_NE(kept.state, ConfirmationState::pending) << name << ": " << kept.title.toStdString();
    }
  }

  void expectAgreement(const std::vector<Replica>& replicas) {
    expectSameRecords(connection(), shop_, replicas);
    // Every cursor of the journal once in each replica's inbox, up to its checkpoint.
    for (const Replica& replica : replicas) {
      EXPECT_EQ(replicaRows(replica.path, "SELECT count(*), count(DISTINCT operation_id) FROM inbox"),
                replicaRows(replica.path, "SELECT cursor || char(9) || cursor FROM sync_checkpoint"))
          << replica.name.toStdString();
    }
  }

  // The owner's and the cashier's desktops of joinOwnerAndCashier wait for nothing and agree with the service.
  void expectTillsAgree(ServiceBackedDevice& owner, ServiceBackedDevice& cashier) {
    expectSettled(owner, "owner");
    expectSettled(cashier, "cashier");
    expectAgreement(
        {{QStringLiteral("owner"), owner.replicaPath()}, {QStringLiteral("cashier"), cashier.replicaPath()}});
  }

  // The operation ids the service journalled for the device, sorted.
  QStringList journalOf(const QString& deviceId) {
    const pg::Result rows = connection().exec(
        "SELECT operation_id FROM journal WHERE shop_id = $1 AND device_id = $2 ORDER BY operation_id",
        {shop_, deviceId.toStdString()});
    QStringList ids;
    for (int row = 0; row < rows.rows(); ++row) ids.append(QString::fromStdString(rows.text(row, 0)));
    return ids;
  }

  QTemporaryDir dir_;
  service::testing::TestCertificateAuthority authority_;
  std::unique_ptr<SyncdChild> service_;
  ServiceAddress address_;
  std::string shop_;
  std::map<QString, Answers> answers_;
  std::vector<std::unique_ptr<ServiceBackedDevice>> devices_;
};

// The sale of the snapshot whose reference is `invoice`, if any.
inline std::optional<Sale> saleWithReference(const SnapshotPtr& snapshot, const QString& invoice) {
  for (const Sale& sale : snapshot->sales()) {
    if (sale.invoice == invoice) return sale;
  }
  return std::nullopt;
}

// The host program's window, always in front.
class FrontWindow : public BinaryMessenger {
 public:
  void send(const std::string& channel, ChannelBytes message, Reply reply) override {
    const bool asked = channel == kLocalNotificationsChannel &&
                       standard_method_codec::decodeMethodCall(message)->method == "workspaceForeground";
    reply(asked ? std::optional<ChannelBytes>(standard_method_codec::encodeSuccessEnvelope(true)) : std::nullopt);
  }
  void setHandler(const std::string&, Handler) override {}
};

}  // namespace two_device_shop
}  // namespace carvelo::testing
