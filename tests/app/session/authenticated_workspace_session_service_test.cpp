// The signed-in workspace session as a hosted production build runs it,
// against carvelo-syncd on 127.0.0.1: each access state the service can
// lead to, shown by the access screen's flow with its heading.

#include "app/session/authenticated_workspace_session.h"

#include "app/host_channel.h"
#include "app/session/service_backed_device.h"
#include "app/session/workspace_session_steps.h"
#include "channel/channel_names.h"
#include "channel/standard_method_codec.h"
#include "core/async/futures.h"
#include "core/support/validation_exceptions.h"
#include "data/auth/offline_grant_exception.h"
#include "data/hosted/business_directory.h"
#include "data/hosted/event_loop_wait.h"
#include "data/hosted/firebase_session_controller.h"
#include "data/hosted/hosted_service_fixture.h"
#include "data/hosted/secure_store.h"
#include "data/local/local_database.h"
#include "data/local/sqlite.h"
#include "data/local/sqlite_business_repository.h"
#include "data/local/workspace_test_support.h"
#include "features/access/customer_access_controller.h"
#include "service/admin/admin_command.h"
#include "service/store/device_store.h"
#include "ui/app/app_lifecycle.h"
#include "ui/app/authenticated_app.h"

#include "support/child_process.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <deque>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace carvelo::testing {
namespace authenticated_workspace_session_service_test {

class WorkspaceSessionServiceTest : public HostedServiceTest {
 protected:
  // The signed-in root's widgets need the widget application, made before
  // the service's fixture would make a plain one.
  static void SetUpTestSuite() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "app_service_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
  }

  void SetUp() override {
    HostedServiceTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(dir_.isValid());
    port_ = service_->port();
  }

  ServiceAddress address() const {
    const auto printed = clientValues();
    return {port_, authority_.certificatePem(), {printed.begin(), printed.end()}};
  }

  // The app on a device of its own (or started again on `name`'s).
  std::unique_ptr<ServiceBackedDevice> device(const QString& name, MovableClocks clocks = {}) {
    return std::make_unique<ServiceBackedDevice>(address(), dir_.filePath(name), std::move(clocks));
  }

  // One administration command of carvelo-syncd, as the operator runs it.
  void admin(const std::vector<std::string>& arguments) {
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(service::runAdminCommand(connection(), arguments, out, err), service::kExitDone) << err.str();
  }

  // A shop waiting for the operator's approval, with the user as its member.
  std::string pendingShopWith(const std::string& uid) {
    const std::string shop = uniqueId("shop");
    admin({"create-shop", shop, "Hillside Pharmacy"});
    admin({"add-member", shop, uid, "owner"});
    return shop;
  }

  // The service comes back over a database it cannot reach: every route that
  // needs it, the identity's too, answers 503.
  void serveWithoutDatabase() {
    service_.reset();
    service::HttpServerOptions options;
    options.port = port_;
    options.ioThreads = 1;
    options.workerThreads = 2;
    options.stopTimeout = std::chrono::seconds(2);
    service_ = std::make_unique<service::SyncService>(
        *deployment_, service::SyncService::Config{"host=/nonexistent-carvelo-cluster dbname=none", options, "",
                                                   [](const service::ServerLogLine&) {}});
    service_->start();
  }

  static void signInOnScreen(CustomerAccessController& screen, const SignedIn& user, bool connectAndSync = false,
                             const char* password = kPassword) {
    carvelo::testing::signInOnScreen(screen, user.email, password, connectAndSync);
  }

  // A new device of the user signed in with "Connect and sync this device"
  // ticked, approved by the operator once it asked: once "Check approval"
  // finds it approved, the screen gives the consent and the workspace opens.
  std::unique_ptr<ServiceBackedDevice> readyDevice(const QString& name, const SignedIn& user, const std::string& shop,
                                                   MovableClocks clocks = {}) {
    std::unique_ptr<ServiceBackedDevice> app = device(name, std::move(clocks));
    CustomerAccessController screen(app->session());
    signInOnScreen(screen, user, true);
    EXPECT_EQ(app->session().access(), CustomerAccess::waitingForApproval);
    admin({"approve-device", shop, app->replicaDeviceId().toStdString()});
    runOnScreen(screen, [&] { screen.retry(); });
    EXPECT_TRUE(app->session().consentGiven());
    EXPECT_TRUE(app->session().workspaceReady()) << app->traces.join(u'\n').toStdString();
    return app;
  }

  // A device of the user that wrote `count` rent expenses, all of them
  // confirmed by the service, then closed: the journal a new device replays.
  void journalOfRents(const SignedIn& user, const std::string& shop, int count) {
    std::unique_ptr<ServiceBackedDevice> history = readyDevice(QStringLiteral("history"), user, shop);
    for (int k = 0; k < count; ++k) {
      awaitOnEventLoop(history->session().sqliteRepository()->executeLedger(rent(QStringLiteral("rent-%1").arg(k))));
    }
    for (int cycle = 0; cycle < 10 && unsettled(*history->session().sqliteRepository()) > 0; ++cycle) {
      history->finish(history->session().syncNow());
    }
    ASSERT_EQ(unsettled(*history->session().sqliteRepository()), 0);
  }

  // Runs the app of the device in `name`'s folder in a process of its own,
  // which kills itself at `step`; answers its wait status.
  int killedAt(const QString& name, const char* step) {
    const QString authority = dir_.filePath(QStringLiteral("ca.pem"));
    const QString values = dir_.filePath(QStringLiteral("client-values"));
    QFile pem(authority);
    EXPECT_TRUE(pem.open(QIODevice::WriteOnly));
    pem.write(QByteArray::fromStdString(authority_.certificatePem()));
    pem.close();
    QFile printed(values);
    EXPECT_TRUE(printed.open(QIODevice::WriteOnly));
    for (const auto& [valueName, value] : clientValues())
      printed.write(QByteArray::fromStdString(valueName + "=" + value + "\n"));
    printed.close();
    std::vector<std::string> arguments = {KILLED_WORKSPACE_SESSION_PATH, dir_.filePath(name).toStdString(),
                                          std::to_string(port_),         authority.toStdString(),
                                          values.toStdString(),          step};
    const int status = carvelo::testing::runProgram(std::move(arguments));
    EXPECT_NE(status, -1) << "the driver did not start";
    return status;
  }

  // The operation ids the service journalled for the device, sorted.
  QStringList journalOf(const std::string& shop, const QString& deviceId) {
    const pg::Result rows = connection().exec(
        "SELECT operation_id FROM journal WHERE shop_id = $1 AND device_id = $2 ORDER BY operation_id",
        {shop, deviceId.toStdString()});
    QStringList ids;
    for (int row = 0; row < rows.rows(); ++row) ids.append(QString::fromStdString(rows.text(row, 0)));
    return ids;
  }

  QTemporaryDir dir_;
  quint16 port_ = 0;
};

TEST_F(WorkspaceSessionServiceTest, AFirstSignInWaitsForTheDeviceApprovalAndTheConsentThenOpensTheWorkspace) {
  const SignedIn user = newUser();
  const std::string shop = shopWith(user.uid);
  const std::unique_ptr<ServiceBackedDevice> app = device(QStringLiteral("till"));
  CustomerAccessController screen(app->session());

  // Nobody signed in yet.
  app->connect();
  EXPECT_EQ(app->session().access(), CustomerAccess::login);
  EXPECT_EQ(screen.heading().title, QStringLiteral("Sign in"));

  // A device the operator has not approved yet.
  signInOnScreen(screen, user);
  ASSERT_EQ(app->session().access(), CustomerAccess::waitingForApproval);
  EXPECT_EQ(screen.heading().title, QStringLiteral("Device approval required"));
  const QString deviceId = app->replicaDeviceId();
  ASSERT_FALSE(deviceId.isEmpty());
  EXPECT_TRUE(app->replicaPath().startsWith(app->supportPath() + QStringLiteral("/cloud-replicas/")));

  // The approval check keeps the screen while it asks, and again while the
  // device still waits.
  QList<CustomerAccess> shown;
  QObject::connect(&app->session(), &WorkspaceAccessSession::changed, [&] { shown.append(app->session().access()); });
  app->connect({.checkingApproval = true});
  EXPECT_EQ(app->session().access(), CustomerAccess::waitingForApproval);
  EXPECT_FALSE(shown.contains(CustomerAccess::checking));

  // Approved, the device still waits for the user's consent to sync.
  admin({"approve-device", shop, deviceId.toStdString()});
  app->connect({.checkingApproval = true});
  EXPECT_FALSE(shown.contains(CustomerAccess::checking));
  ASSERT_EQ(app->session().access(), CustomerAccess::deploymentPending) << app->traces.join(u'\n').toStdString();
  EXPECT_EQ(screen.heading().title, QStringLiteral("Workspace setup pending"));
  EXPECT_TRUE(screen.consentEnabled());
  EXPECT_FALSE(app->session().workspaceReady());

  // The consent box, then the check again: the replica fills and opens.
  runOnScreen(screen, [&] { screen.changeConsent(true); });
  EXPECT_TRUE(app->session().consentGiven());
  runOnScreen(screen, [&] { screen.retry(); });
  EXPECT_TRUE(app->session().workspaceReady()) << app->traces.join(u'\n').toStdString();
  EXPECT_FALSE(app->session().offline());
  EXPECT_TRUE(app->session().acceptsWrites());
  EXPECT_EQ(app->session().knownUid(), QString::fromStdString(user.uid));
  EXPECT_EQ(app->session().selectedShopId(), QString::fromStdString(shop));
}

// Each way a sign-in on a new device ends before any device is enrolled.
TEST_F(WorkspaceSessionServiceTest, ASignInEndsInTheStateOfTheServicesAnswer) {
  struct Case {
    const char* what;
    // Makes the world and the app, and signs in.
    std::function<std::unique_ptr<ServiceBackedDevice>()> signIn;
    CustomerAccess expected;
    const char* title;
    std::function<void(ServiceBackedDevice&)> then = [](ServiceBackedDevice&) {};
  };
  const auto signedIn = [this](const QString& name, const SignedIn& user, const char* password = kPassword) {
    std::unique_ptr<ServiceBackedDevice> app = device(name);
    CustomerAccessController screen(app->session());
    signInOnScreen(screen, user, false, password);
    return app;
  };
  const std::vector<Case> cases = {
      {"a wrong password",
       [&] {
         const SignedIn user = newUser();
         shopWith(user.uid);
         return signedIn(QStringLiteral("wrong-password"), user, "wrong horse");
       },
       CustomerAccess::login, "Sign in", [](ServiceBackedDevice& app) { EXPECT_FALSE(app.identity().identity()); }},
      {"an account of no business, with a business remembered from before",
       [&] {
         const SignedIn user = newUser();
         std::unique_ptr<ServiceBackedDevice> app = device(QStringLiteral("no-business"));
         awaitOnEventLoop(app->directory().remember(QString::fromStdString(user.uid), QStringLiteral("old-shop")));
         CustomerAccessController screen(app->session());
         signInOnScreen(screen, user);
         return app;
       },
       CustomerAccess::noBusiness, "No business found",
       [](ServiceBackedDevice& app) {
         EXPECT_EQ(awaitOnEventLoop(app.directory().remembered(app.session().knownUid())), std::nullopt);
       }},
      {"an account of two businesses",
       [&] {
         const SignedIn user = newUser();
         shopWith(user.uid);
         shopWith(user.uid, "cashier");
         return signedIn(QStringLiteral("two-businesses"), user);
       },
       CustomerAccess::chooseBusiness, "Choose your business",
       [](ServiceBackedDevice& app) {
         ASSERT_EQ(app.session().businesses().size(), 2);
         const QString chosen = app.session().businesses().last().shopId;
         CustomerAccessController screen(app.session());
         runOnScreen(screen, [&] { screen.chooseBusiness(chosen); });
         EXPECT_EQ(app.session().selectedShopId(), chosen);
         EXPECT_EQ(app.session().access(), CustomerAccess::waitingForApproval);
       }},
      {"a business the operator has not approved",
       [&] {
         const SignedIn user = newUser();
         pendingShopWith(user.uid);
         return signedIn(QStringLiteral("pending-business"), user);
       },
       CustomerAccess::businessPendingApproval, "Shop approval pending"},
      {"the identity service answering 503",
       [&] {
         const SignedIn user = newUser();
         shopWith(user.uid);
         serveWithoutDatabase();
         return signedIn(QStringLiteral("identity-503"), user);
       },
       CustomerAccess::authenticationUnavailable, "Sign-in service unavailable"},
      {"the shop service answering 503 to a signed-in user, who cannot work offline",
       [&] {
         const SignedIn user = newUser();
         shopWith(user.uid);
         std::unique_ptr<ServiceBackedDevice> app = signedIn(QStringLiteral("shop-503"), user);
         EXPECT_EQ(app->session().access(), CustomerAccess::waitingForApproval);
         serveWithoutDatabase();
         app->connect();
         return app;
       },
       CustomerAccess::unavailable, "Shop service unavailable"},
      {"a remembered user restarting the app while the service is down",
       [&] {
         const SignedIn user = newUser();
         shopWith(user.uid);
         EXPECT_EQ(signedIn(QStringLiteral("restart-down"), user)->session().access(),
                   CustomerAccess::waitingForApproval);
         service_.reset();
         std::unique_ptr<ServiceBackedDevice> app = device(QStringLiteral("restart-down"));
         app->connect();
         return app;
       },
       CustomerAccess::internetUnavailable, "Internet connection needed"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.what);
    if (!service_) startService(port_);
    std::unique_ptr<ServiceBackedDevice> app = row.signIn();
    EXPECT_EQ(app->session().access(), row.expected) << app->traces.join(u'\n').toStdString();
    const CustomerAccessController screen(app->session());
    EXPECT_EQ(screen.heading().title, QString::fromUtf8(row.title));
    EXPECT_FALSE(screen.heading().subtitle.isEmpty());
    EXPECT_FALSE(app->session().workspaceReady());
    row.then(*app);
    service_.reset();
  }
}

// A device that asked to join its shop, and what the operator or the
// keychain did meanwhile: the next check ends in its state.
TEST_F(WorkspaceSessionServiceTest, AWaitingDeviceEndsInTheStateOfWhatHappenedMeanwhile) {
  struct Waiting {
    SignedIn user;
    std::string shop;
    std::unique_ptr<ServiceBackedDevice> app;
  };
  struct Case {
    const char* name;  // the device's folder
    bool pendingShop;
    std::function<void(Waiting&)> meanwhile;
    CustomerAccess expected;
    const char* title;
    std::function<void(Waiting&)> then = [](Waiting&) {};
  };
  const std::vector<Case> cases = {
      {"membership-ended", false,
       [&](Waiting& waiting) {
         admin({"deactivate-member", waiting.shop, waiting.user.uid});
       },
       CustomerAccess::denied, "Access unavailable",
       [&](Waiting& waiting) {
         // Started again, the app finds no business and forgets the one it remembered.
         waiting.app.reset();
         waiting.app = device(QStringLiteral("membership-ended"));
         waiting.app->connect();
         EXPECT_EQ(waiting.app->session().access(), CustomerAccess::noBusiness);
         EXPECT_EQ(awaitOnEventLoop(waiting.app->directory().remembered(QString::fromStdString(waiting.user.uid))),
                   std::nullopt);
       }},
      {"user-disabled", false,
       [&](Waiting& waiting) {
         admin({"disable-user", waiting.user.email});
       },
       CustomerAccess::signInExpired, "Sign in again",
       [&](Waiting& waiting) {
         // The refused token signed the user out first, stored sign-in included.
         EXPECT_FALSE(waiting.app->identity().identity());
         waiting.app.reset();
         waiting.app = device(QStringLiteral("user-disabled"));
         waiting.app->connect();
         EXPECT_EQ(waiting.app->session().access(), CustomerAccess::login);
       }},
      {"keychain-failing", false,
       [&](Waiting& waiting) {
         admin({"approve-device", waiting.shop, waiting.app->replicaDeviceId().toStdString()});
         waiting.app->keychain().setFailing([](const QString& key) { return key.endsWith(".device.v1"); });
       },
       CustomerAccess::workspaceUnavailable, "Workspace unavailable"},
      {"device-of-another-user", true,
       [&](Waiting& waiting) {
         const SignedIn other = newUser();
         admin({"add-member", waiting.shop, other.uid, "cashier"});
         service::DeviceStore devices(connection());
         EXPECT_EQ(devices
                       .registerDevice(waiting.shop, waiting.app->replicaDeviceId().toStdString(), other.uid,
                                       "CARVELO Windows")
                       .outcome,
                   service::StoreOutcome::done);
         admin({"approve-shop", waiting.shop});
       },
       CustomerAccess::denied, "Access unavailable"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    Waiting waiting;
    waiting.user = newUser();
    waiting.shop = row.pendingShop ? pendingShopWith(waiting.user.uid) : shopWith(waiting.user.uid);
    waiting.app = device(QString::fromLatin1(row.name));
    {
      CustomerAccessController screen(waiting.app->session());
      signInOnScreen(screen, waiting.user);
    }
    ASSERT_EQ(waiting.app->session().access(),
              row.pendingShop ? CustomerAccess::businessPendingApproval : CustomerAccess::waitingForApproval);
    row.meanwhile(waiting);
    waiting.app->connect({.checkingApproval = true});
    EXPECT_EQ(waiting.app->session().access(), row.expected) << waiting.app->traces.join(u'\n').toStdString();
    const CustomerAccessController screen(waiting.app->session());
    EXPECT_EQ(screen.heading().title, QString::fromUtf8(row.title));
    EXPECT_FALSE(screen.heading().subtitle.isEmpty());
    EXPECT_FALSE(waiting.app->session().workspaceReady());
    row.then(waiting);
  }
}

// The approved device's entry in the keychain breaks in each of the three
// ways the start-up's check names: the session sees a secure storage
// failure, and the workspace neither opens nor stays open.
TEST_F(WorkspaceSessionServiceTest, EachBrokenDeviceBindingReachesTheSessionAsASecureStorageFailure) {
  const auto bindingEntries = [](const QString& key) { return key.endsWith(QStringLiteral(".device.v1")); };
  const auto writeBinding = [](ServiceBackedDevice& app, const std::optional<QString>& deviceId) {
    awaitOnEventLoop(secureWriteOf(app.secureStore())(app.deviceBindingKey(), deviceId));
  };
  struct Case {
    const char* name;  // the device's folder
    // Breaks the binding and runs the access check that meets it.
    std::function<std::unique_ptr<ServiceBackedDevice>(const SignedIn&, const std::string& shop)> broken;
    const char* trace;
    CustomerAccess expected;
  };
  const std::vector<Case> cases = {
      {"mismatch",
       [&](const SignedIn& user, const std::string& shop) {
         std::unique_ptr<ServiceBackedDevice> app = readyDevice(QStringLiteral("mismatch"), user, shop);
         writeBinding(*app, QStringLiteral("another-device"));
         app->connect();
         return app;
       },
       "backend authorization: secureStorage", CustomerAccess::workspaceUnavailable},
      {"write-lost",
       [&](const SignedIn& user, const std::string& shop) {
         std::unique_ptr<ServiceBackedDevice> app = device(QStringLiteral("write-lost"));
         app->keychain().setLosingWrites(bindingEntries);
         app->signIn(user.email, kPassword);
         EXPECT_EQ(app->session().access(), CustomerAccess::waitingForApproval);
         admin({"approve-device", shop, app->replicaDeviceId().toStdString()});
         app->connect({.checkingApproval = true});
         return app;
       },
       "backend authorization: secureStorage", CustomerAccess::workspaceUnavailable},
      // Offline the restore needs the binding; without it the flow shows
      // what sent it offline.
      {"missing",
       [&](const SignedIn& user, const std::string& shop) {
         writeBinding(*readyDevice(QStringLiteral("missing"), user, shop), std::nullopt);
         service_.reset();
         std::unique_ptr<ServiceBackedDevice> app = device(QStringLiteral("missing"));
         app->connect();
         return app;
       },
       "offline restoration: secureStorage", CustomerAccess::internetUnavailable},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    if (!service_) startService(port_);
    const SignedIn user = newUser();
    const std::unique_ptr<ServiceBackedDevice> app = row.broken(user, shopWith(user.uid));
    const QString traces = app->traces.join(u'\n');
    EXPECT_TRUE(app->traces.contains(QString::fromLatin1(row.trace))) << traces.toStdString();
    EXPECT_EQ(app->session().access(), row.expected) << traces.toStdString();
    EXPECT_FALSE(app->session().workspaceReady());
    EXPECT_FALSE(app->session().offline());
  }
}

// The trusted clock had seen a later time than the service's (the device's
// stopwatch ran an hour ahead while a write was authorized): the next
// grant is refused and the device's clock is questioned.
TEST_F(WorkspaceSessionServiceTest, AGrantRefusedForAClockThatRanBackAsksToCheckTheDeviceTime) {
  const SignedIn user = newUser();
  const std::string shop = shopWith(user.uid);
  const MovableClocks clocks;
  const std::unique_ptr<ServiceBackedDevice> app = readyDevice(QStringLiteral("clock"), user, shop, clocks);
  ASSERT_TRUE(app->session().workspaceReady());

  *clocks.monotonicOffsetMicros += std::int64_t{3600} * 1000 * 1000;
  awaitOnEventLoop(app->session().sqliteRepository()->executeLedger(rent(QStringLiteral("rent-ahead"))));
  app->finish(app->session().refreshCustomerAccess());

  EXPECT_EQ(app->session().access(), CustomerAccess::deviceTimeInvalid) << app->traces.join(u'\n').toStdString();
  EXPECT_FALSE(app->session().workspaceReady());
  const CustomerAccessController screen(app->session());
  EXPECT_EQ(screen.heading().title, QStringLiteral("Check this device\u2019s clock"));
  EXPECT_FALSE(screen.heading().subtitle.isEmpty());
}

TEST_F(WorkspaceSessionServiceTest, WithTheServiceDownARememberedUserWorksOfflineUntilTheGrantRunsOut) {
  const SignedIn user = newUser();
  const std::string shop = shopWith(user.uid);
  SnapshotPtr stock;
  {
    const std::unique_ptr<ServiceBackedDevice> app = readyDevice(QStringLiteral("till"), user, shop);
    stock = registerParacetamol(*app->session().sqliteRepository());
  }

  // Started again while the service is down: the replica opens offline.
  service_.reset();
  std::unique_ptr<ServiceBackedDevice> app = device(QStringLiteral("till"));
  app->connect();
  ASSERT_TRUE(app->session().workspaceReady()) << app->traces.join(u'\n').toStdString();
  EXPECT_TRUE(app->session().offline());
  EXPECT_TRUE(app->session().acceptsWrites());
  SqliteBusinessRepository& repository = *app->session().sqliteRepository();
  EXPECT_EQ(unconfirmed(repository.confirmSale(saleOf(stock, QStringLiteral("offline-sale")))),
            ConfirmationState::pending);
  EXPECT_EQ(awaitOnEventLoop(repository.executeLedger(rent(QStringLiteral("offline-rent"))))->expenses().size(), 1);

  // The expiry timer is armed for the grant's expiry on the trusted clock.
  const std::shared_ptr<AuthorizedWorkspace> workspace = app->openedWorkspaces().back().lock();
  ASSERT_TRUE(workspace);
  const auto expiryNow = [&] {
    const CommandAuthorizationPtr permit =
        awaitOnEventLoop(workspace->authorize(QStringLiteral("expense.record"), QString::fromStdString(user.uid),
                                              app->replicaDeviceId(), QString::fromStdString(shop)));
    return permit->grantExpiry();
  };
  const std::int64_t expiry = expiryNow();
  const QTimer* timer = expiryTimer(app->session());
  ASSERT_TRUE(timer);
  EXPECT_NEAR(timer->remainingTime(), (expiry - workspace->validationTime().latest) * 1000, 5000);

  // The service is back: the next access check leaves offline, and the
  // cycle settles what was kept for it.
  startService(port_);
  app->finish(app->session().refreshCustomerAccess());
  EXPECT_TRUE(app->session().workspaceReady());
  EXPECT_FALSE(app->session().offline()) << app->traces.join(u'\n').toStdString();
  EXPECT_EQ(unsettled(repository), 0);
  EXPECT_EQ(awaitOnEventLoop(repository.syncSummary()).at(QStringLiteral("accepted")), 3);
  const QList<HostedConfirmation> confirmations = awaitOnEventLoop(repository.hostedConfirmations());
  ASSERT_FALSE(confirmations.isEmpty());
  EXPECT_EQ(confirmations.first().state, ConfirmationState::confirmed);
  const std::int64_t renewedExpiry = expiryNow();
  app.reset();

  // Down again, with the device's clock two seconds before the renewed
  // grant runs out: access closes when it does.
  service_.reset();
  MovableClocks late;
  *late.wallOffsetSeconds = renewedExpiry - 2 - QDateTime::currentSecsSinceEpoch();
  app = device(QStringLiteral("till"), late);
  app->connect();
  ASSERT_TRUE(app->session().workspaceReady());
  ASSERT_TRUE(app->session().offline());
  ASSERT_TRUE(expiryTimer(app->session()));
  EXPECT_LE(expiryTimer(app->session())->remainingTime(), 2000);
  EXPECT_TRUE(waitUntil([&] { return !app->session().workspaceReady(); }, 10000));
  EXPECT_EQ(app->session().access(), CustomerAccess::unavailable);
  const CustomerAccessController screen(app->session());
  EXPECT_EQ(screen.heading().title, QStringLiteral("Shop service unavailable"));
}

TEST_F(WorkspaceSessionServiceTest, InTheBackgroundNothingContactsTheServicesAndTheOpenWorkspaceStays) {
  const SignedIn user = newUser();
  const std::string shop = shopWith(user.uid);
  const std::unique_ptr<ServiceBackedDevice> app = readyDevice(QStringLiteral("till"), user, shop);
  AuthenticatedWorkspaceSession& session = app->session();
  app->finish(session.inspectGates());
  ASSERT_FALSE(session.gateInspection().empty());

  session.setForeground(false);
  EXPECT_TRUE(session.gateInspection().empty());
  const std::int64_t sent = app->client().requests();
  for (const QFuture<void>& attempt :
       {session.connectCustomer(), session.resumeCustomerAccess(false), session.resumeCustomerAccess(true),
        session.refreshCustomerAccess(), session.syncNow(), session.inspectGates()}) {
    app->finish(attempt);
  }
  // A write is refused before it could reach the service.
  EXPECT_EQ(refusalOf(session.sqliteRepository()->executeLedger(rent(QStringLiteral("hidden-rent")))),
            QStringLiteral("Recheck workspace authorization before saving."));
  drainEvents();
  EXPECT_EQ(app->client().requests(), sent)
      << app->client().sent().mid(static_cast<qsizetype>(sent)).join(u'\n').toStdString();
  EXPECT_TRUE(session.gateInspection().empty());
  // Hosted production keeps the workspace, its consent, its grant and its readiness.
  EXPECT_TRUE(session.workspaceReady());
  EXPECT_TRUE(session.consentGiven());
  EXPECT_TRUE(expiryTimer(session));

  // Back in the foreground the session works with the service again.
  session.setForeground(true);
  awaitOnEventLoop(session.sqliteRepository()->executeLedger(rent(QStringLiteral("shown-rent"))));
  app->finish(session.syncNow());
  EXPECT_GT(app->client().requests(), sent);
  EXPECT_EQ(unsettled(*session.sqliteRepository()), 0);
}

// The host program's window: each `workspaceForeground` query waits until
// the test answers it; the host's notification is handed to the app.
class HeldHostWindow : public BinaryMessenger {
 public:
  void send(const std::string& channel, ChannelBytes message, Reply reply) override {
    if (channel == kLocalNotificationsChannel &&
        standard_method_codec::decodeMethodCall(message)->method == "workspaceForeground") {
      waiting_.push_back(std::move(reply));
    } else {
      reply(std::nullopt);
    }
  }
  void setHandler(const std::string& channel, Handler handler) override {
    if (channel == kLocalNotificationsChannel) handler_ = std::move(handler);
  }

  qsizetype waiting() const { return static_cast<qsizetype>(waiting_.size()); }
  void answerOldest(bool front) { answer(waiting_.begin(), front); }
  void answerNewest(bool front) { answer(std::prev(waiting_.end()), front); }
  // Every waiting query, with `front`.
  void answerAll(bool front) {
    while (!waiting_.empty()) answerOldest(front);
  }
  void notifyForegroundChanged() {
    if (!handler_) return;
    handler_(standard_method_codec::encodeMethodCall({"workspaceForegroundChanged", {}}),
             [](std::optional<ChannelBytes>) {});
  }

 private:
  void answer(std::deque<Reply>::iterator query, bool front) {
    Reply reply = std::move(*query);
    waiting_.erase(query);
    reply(standard_method_codec::encodeSuccessEnvelope(front));
  }

  std::deque<Reply> waiting_;
  Handler handler_;
};

// The signed-in root over the workspace session, in a host window that is
// not in front: its timers keep asking, and nothing reaches the services
// until the host's latest answer says the window is in front.
TEST_F(WorkspaceSessionServiceTest, WhileTheHostWindowIsBehindTheSignedInRootKeepsTheAppFromTheServices) {
  const SignedIn user = newUser();
  const std::string shop = shopWith(user.uid);
  const std::unique_ptr<ServiceBackedDevice> app = readyDevice(QStringLiteral("behind"), user, shop);
  AuthenticatedWorkspaceSession& session = app->session();
  const auto host = std::make_shared<HeldHostWindow>();
  AppLifecycle lifecycle(AppLifecycleState::resumed);
  const std::int64_t sent = app->client().requests();
  AuthenticatedApp root(std::shared_ptr<WorkspaceAccessSession>(&session, [](WorkspaceAccessSession*) {}),
                        ApplicationEnvironment(ApplicationMode::sync, "", ""),
                        {.messenger = host,
                         .lifecycle = &lifecycle,
                         .accessInterval = std::chrono::milliseconds(10),
                         .approvalInterval = std::chrono::milliseconds(10),
                         .foregroundInterval = std::chrono::milliseconds(10)});
  EXPECT_FALSE(session.foreground());

  // The window stays behind for many ticks of every timer.
  int accessChecks = 0;
  QObject::connect(root.accessTimer(), &QTimer::timeout, [&] { ++accessChecks; });
  int answered = 0;
  ASSERT_TRUE(waitUntil([&] {
    if (host->waiting() > 0) ++answered;
    host->answerAll(false);
    return accessChecks >= 5 && answered >= 5;
  }));
  drainEvents();
  EXPECT_FALSE(session.foreground());
  EXPECT_EQ(app->client().requests(), sent)
      << app->client().sent().mid(static_cast<qsizetype>(sent)).join(u'\n').toStdString();
  // Hosted production keeps the workspace, its consent, its grant and its readiness.
  EXPECT_TRUE(session.workspaceReady());
  EXPECT_TRUE(session.consentGiven());
  EXPECT_TRUE(expiryTimer(session));

  // The host's notification asks again while a tick's query waits; the
  // newer answer (in front) counts, the older one (behind) arrives late
  // and is dropped.
  ASSERT_TRUE(waitUntil([&] { return host->waiting() == 1; }));
  host->notifyForegroundChanged();
  ASSERT_EQ(host->waiting(), 2);
  host->answerNewest(true);
  EXPECT_TRUE(session.foreground());
  host->answerOldest(false);
  EXPECT_TRUE(session.foreground());
  // In front, the regular check reaches the service again.
  EXPECT_TRUE(waitUntil([&] {
    host->answerAll(true);
    return app->client().requests() > sent;
  }));
  EXPECT_TRUE(session.foreground());
}

TEST_F(WorkspaceSessionServiceTest, AnotherUserSigningInDropsTheWorkspaceAndOpensTheirOwnReplica) {
  const SignedIn first = newUser();
  const std::string shop = shopWith(first.uid);
  const SignedIn second = newUser();
  admin({"add-member", shop, second.uid, "manager"});
  const std::unique_ptr<ServiceBackedDevice> app = readyDevice(QStringLiteral("shared"), first, shop);
  const QString firstReplica = app->replicaPath();
  const std::shared_ptr<AuthorizedWorkspace> firstWorkspace = app->openedWorkspaces().back().lock();
  ASSERT_TRUE(firstWorkspace);

  app->signIn(second.email, kPassword);
  EXPECT_EQ(app->session().knownUid(), QString::fromStdString(second.uid));
  EXPECT_EQ(app->session().access(), CustomerAccess::waitingForApproval);
  const QString secondReplica = app->replicaPath();
  EXPECT_NE(secondReplica, firstReplica);
  EXPECT_EQ(QFileInfo(secondReplica).dir().dirName().size(), 64);
  EXPECT_EQ(QFileInfo(secondReplica).dir().absolutePath().section(u'/', 0, -2),
            QFileInfo(firstReplica).dir().absolutePath().section(u'/', 0, -2));
  // The first user's records stay on the device; their grant serves no one.
  EXPECT_TRUE(QFileInfo::exists(firstReplica));
  EXPECT_THROW(awaitOnEventLoop(firstWorkspace->authorize(
                   QStringLiteral("expense.record"), QString::fromStdString(first.uid),
                   LocalDatabase::open(firstReplica).metadata(QStringLiteral("deviceId")).value_or(QString()),
                   QString::fromStdString(shop))),
               OfflineGrantException);

  admin({"approve-device", shop, app->replicaDeviceId().toStdString()});
  app->connect({.checkingApproval = true});
  CustomerAccessController screen(app->session());
  runOnScreen(screen, [&] { screen.changeConsent(true); });
  runOnScreen(screen, [&] { screen.retry(); });
  ASSERT_TRUE(app->session().workspaceReady());
  EXPECT_EQ(app->session().sqliteRepository()->workspace().actorId, QString::fromStdString(second.uid));
  EXPECT_EQ(app->replicaPath(), secondReplica);
}

// The grant's entry cannot be deleted at sign-out: the user still ends at
// the sign-in form, and no workspace opens until a sign-out cleans up.
TEST_F(WorkspaceSessionServiceTest, ASignOutThatCannotCleanUpBlocksTheNextOpenUntilOneCan) {
  const SignedIn user = newUser();
  const std::string shop = shopWith(user.uid);
  const std::unique_ptr<ServiceBackedDevice> app = readyDevice(QStringLiteral("till"), user, shop);
  const auto grantEntries = [](const QString& key) { return key.contains(QStringLiteral(".offline.v1")); };
  app->keychain().setFailing(grantEntries);

  QFuture<void> signedOut = app->session().signOut();
  app->finish(signedOut);
  EXPECT_THROW(signedOut.waitForFinished(), std::exception);
  EXPECT_EQ(app->session().access(), CustomerAccess::login);
  EXPECT_TRUE(app->session().cleanupFailed());
  EXPECT_FALSE(app->session().repository());

  const auto lastErrorText = [&] {
    try {
      if (app->session().lastError()) std::rethrow_exception(app->session().lastError());
    } catch (const std::exception& error) {
      return QString::fromUtf8(error.what());
    }
    return QString();
  };
  app->signIn(user.email, kPassword);
  EXPECT_EQ(app->session().access(), CustomerAccess::workspaceUnavailable);
  EXPECT_EQ(lastErrorText(), QStringLiteral("Retry secure cleanup first"));
  EXPECT_FALSE(app->session().repository());

  app->keychain().setFailing(nullptr);
  app->finish(app->session().signOut());
  EXPECT_FALSE(app->session().cleanupFailed());
  app->signIn(user.email, kPassword);
  EXPECT_TRUE(app->session().repository());
  EXPECT_NE(lastErrorText(), QStringLiteral("Retry secure cleanup first"));
  // The sign-out withdrew the consent; the approved device asks for it again.
  EXPECT_EQ(app->session().access(), CustomerAccess::deploymentPending);
}

// Roles whose commands share none of the offline actions: online the
// workspace opens read-only, offline it does not open.
TEST_F(WorkspaceSessionServiceTest, ARoleWithoutOfflineActionsWorksReadOnlyOnlineAndNotOffline) {
  for (const char* role : {"inventoryOperator", "viewer"}) {
    SCOPED_TRACE(role);
    if (!service_) startService(port_);
    const SignedIn user = newUser();
    const std::string shop = shopWith(user.uid, role);
    std::unique_ptr<ServiceBackedDevice> app = readyDevice(QString::fromLatin1(role), user, shop);
    AuthenticatedWorkspaceSession& session = app->session();
    ASSERT_TRUE(session.workspaceReady());
    EXPECT_FALSE(session.acceptsWrites());
    EXPECT_FALSE(expiryTimer(session));
    const QString refused = QStringLiteral("This local workspace role cannot perform this operation.");
    EXPECT_EQ(refusalOf(session.sqliteRepository()->executeLedger(rent(QStringLiteral("rent")))), refused);
    RegisterMedicineCommand medicine;
    medicine.medicine = MedicineDraft{.name = "Zinc", .mrpMinor = 100, .currentSellingPriceMinor = 90};
    medicine.batch = BatchDraft{.batchNumber = "Z-1",
                                .manufacturedAt = DateTime::utc(2026, 1, 1),
                                .expiresAt = DateTime::utc(2029, 1, 1),
                                .initialQuantity = 10,
                                .purchaseRateMinor = 50};
    EXPECT_EQ(refusalOf(session.sqliteRepository()->runMedicineOperation({medicine, QStringLiteral("zinc")})), refused);
    // A cycle runs as for any member.
    app->finish(session.syncNow());
    EXPECT_TRUE(session.workspaceReady());

    // The service goes away: the next check finds no way to work offline.
    service_.reset();
    app->finish(session.refreshCustomerAccess());
    EXPECT_FALSE(session.workspaceReady());
    EXPECT_FALSE(session.offline());
    EXPECT_EQ(session.access(), CustomerAccess::unavailable);
    const CustomerAccessController screen(session);
    EXPECT_EQ(screen.heading().title, QStringLiteral("Shop service unavailable"));
    // Nor does the app started again open it offline.
    app.reset();
    app = device(QString::fromLatin1(role));
    app->connect();
    EXPECT_FALSE(app->session().workspaceReady());
    EXPECT_FALSE(app->session().offline());
  }
}

// A new device's replay keeps what it asked for ahead from one page to the
// next: each page of the journal is asked for once.
TEST_F(WorkspaceSessionServiceTest, ANewDeviceAsksForEachPageOfTheJournalOnce) {
  const SignedIn user = newUser();
  const std::string shop = shopWith(user.uid);
  ASSERT_NO_FATAL_FAILURE(journalOfRents(user, shop, 120));

  // The first page comes alone; the second is asked for while it is written.
  std::unique_ptr<ServiceBackedDevice> app = readyDevice(QStringLiteral("replay"), user, shop);
  EXPECT_EQ(app->client().sent().filter(QStringLiteral("/sync/bootstrap")).size(), 2);
  const SnapshotPtr snapshot = awaitOnEventLoop(app->session().sqliteRepository()->loadDashboard());
  EXPECT_EQ(snapshot->expenses().size(), 120);
}

// The app killed during enrolment, during a bootstrap page and during a
// sale the service must confirm starts again into a consistent workspace:
// the replica opens, nothing is journalled twice, the sale is never lost.
TEST_F(WorkspaceSessionServiceTest, TheAppKilledAtAStepStartsAgainIntoAConsistentWorkspace) {
  const SignedIn user = newUser();
  const std::string shop = shopWith(user.uid);
  const auto killed = [&](const QString& name, const char* step) {
    const int status = killedAt(name, step);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << step << ": wait status " << status;
  };
  const auto texts = [](const QString& replica, const char* query) { return Inspector(replica).texts(query); };
  const auto sorted = [](QStringList list) {
    list.sort();
    return list;
  };

  // Killed once the service answered the grant renewal of an approved device.
  {
    std::unique_ptr<ServiceBackedDevice> app = device(QStringLiteral("enrolment"));
    app->signIn(user.email, kPassword);
    ASSERT_EQ(app->session().access(), CustomerAccess::waitingForApproval);
    admin({"approve-device", shop, app->replicaDeviceId().toStdString()});
    app.reset();
    killed(QStringLiteral("enrolment"), "enrolment");
    app = device(QStringLiteral("enrolment"));
    app->connect();
    EXPECT_EQ(app->session().access(), CustomerAccess::deploymentPending) << app->traces.join(u'\n').toStdString();
    CustomerAccessController screen(app->session());
    runOnScreen(screen, [&] { screen.changeConsent(true); });
    runOnScreen(screen, [&] { screen.retry(); });
    EXPECT_TRUE(app->session().workspaceReady());
    EXPECT_TRUE(expiryTimer(app->session()));
  }

  // Killed inside the transaction of the second page of a new device's bootstrap.
  ASSERT_NO_FATAL_FAILURE(journalOfRents(user, shop, 120));
  {
    std::unique_ptr<ServiceBackedDevice> app = device(QStringLiteral("bootstrap"));
    CustomerAccessController screen(app->session());
    signInOnScreen(screen, user);
    admin({"approve-device", shop, app->replicaDeviceId().toStdString()});
    app->connect({.checkingApproval = true});
    ASSERT_EQ(app->session().access(), CustomerAccess::deploymentPending);
    runOnScreen(screen, [&] { screen.changeConsent(true); });
    const QString replica = app->replicaPath();
    app.reset();
    killed(QStringLiteral("bootstrap"), "bootstrap-page");
    EXPECT_EQ(texts(replica, "SELECT cursor FROM sync_checkpoint WHERE id=1"), QStringList{"100"});
    app = device(QStringLiteral("bootstrap"));
    app->connect();
    ASSERT_TRUE(app->session().workspaceReady()) << app->traces.join(u'\n').toStdString();
    const SnapshotPtr snapshot = awaitOnEventLoop(app->session().sqliteRepository()->loadDashboard());
    EXPECT_EQ(snapshot->expenses().size(), 120);
    EXPECT_EQ(texts(replica, "SELECT count(*) FROM inbox"), texts(replica, "SELECT cursor FROM sync_checkpoint"));
  }

  // Killed once the service answered the push of a sale, before the device recorded it.
  {
    std::unique_ptr<ServiceBackedDevice> app = device(QStringLiteral("history"));
    app->connect();
    ASSERT_TRUE(app->session().workspaceReady());
    registerParacetamol(*app->session().sqliteRepository());
    const QString replica = app->replicaPath();
    const QString deviceId = app->replicaDeviceId();
    const QStringList journalled = journalOf(shop, deviceId);
    app.reset();
    killed(QStringLiteral("history"), "sale");
    EXPECT_EQ(journalOf(shop, deviceId).size(), journalled.size() + 1);

    app = device(QStringLiteral("history"));
    app->connect();
    ASSERT_TRUE(app->session().workspaceReady());
    SqliteBusinessRepository& repository = *app->session().sqliteRepository();
    EXPECT_EQ(texts(replica, "SELECT count(*) FROM local_operation WHERE id LIKE '%killed-sale%'"), QStringList{"1"});
    const auto sale = [&] {
      for (const HostedConfirmation& kept : awaitOnEventLoop(repository.hostedConfirmations())) {
        if (kept.id.endsWith(QStringLiteral(":sale:killed-sale"))) return std::optional(kept);
      }
      return std::optional<HostedConfirmation>();
    };
    ASSERT_TRUE(sale());
    EXPECT_NE(sale()->state, ConfirmationState::rejected);
    // Three minutes on, the dead cycle's lease lapses and the next cycle settles the sale, which is then listed
    // under the number the service issued.
    sqlite::Connection lease = sqlite::Connection::open(replica);
    lease.exec("PRAGMA busy_timeout = 10000");
    lease.exec(QStringLiteral("UPDATE sync_lease SET expires_at='%1'").arg(DateTime::utc(2000, 1, 1).toIsoString()));
    app->finish(app->session().syncNow());
    ASSERT_TRUE(sale());
    EXPECT_EQ(sale()->state, ConfirmationState::confirmed);
    EXPECT_TRUE(sale()->title.startsWith(QStringLiteral("Sale INV-20"))) << sale()->title.toStdString();
    EXPECT_EQ(texts(replica, "SELECT DISTINCT state FROM wire_outbox"), QStringList{"accepted"});
    EXPECT_EQ(journalOf(shop, deviceId), sorted(texts(replica, "SELECT wire_id FROM wire_outbox")));
  }
}

}  // namespace authenticated_workspace_session_service_test
}  // namespace carvelo::testing
