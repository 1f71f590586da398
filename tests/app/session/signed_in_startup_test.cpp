/*
 * Runs the signed-in start-up through prepareStartup with hosted values, secure store, support
 * folder and HTTP client supplied by the fixture. Tests replace single callbacks to make a step
 * fail, then read the outcome, which is either a session over the configuration or a failed start.
 * The last test goes on to a sign-in with a scripted certificate failure and follows its trace to
 * Qt's message handler.
 */
#include "app/session/signed_in_startup.h"

#include "app/event_loop_support.h"
#include "app/hosted_value_refusals.h"
#include "app/session/authenticated_workspace_session.h"
#include "app/session/startup.h"
#include "core/support/errors.h"
#include "data/hosted/http_client.h"
#include "data/hosted/scripted_http_client.h"
#include "support/memory_secure_store.h"

#include <QStringList>
#include <QTemporaryDir>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace carvelo {
namespace signed_in_startup_test {

using testing::productionValues;

struct SignedInStartupTest : ::testing::Test {
  void SetUp() override { testing::ensureApplication(); }

  // The values are copied into the callback, but the store and the folder are reached through
  // `this`, so the fixture has to outlive the returned object. A test may overwrite single
  // callbacks before passing it to start().
  SignedInStartup startup(HostedBuildValues values) {
    return {
        .readValues = [values] { return values; },
        .openSystemStore = [this] { return store; },
        .applicationSupportPath = [this] { return support.path(); },
        .testClient = client,
    };
  }

  // Fixes the mode to sync, where the session is created and the repository must not be; the flag
  // records a wrong call. What startSignedInSession throws is expected back as a failed outcome,
  // not as an exception in the test.
  StartupOutcome start(SignedInStartup signedIn) {
    return prepareStartup({
        .readEnvironment = [] { return ApplicationEnvironment(ApplicationMode::sync, "", ""); },
        .createRepository = [this](const ApplicationEnvironment&) -> std::shared_ptr<DemoRepository> {
          repositoryAsked = true;
          return nullptr;
        },
        .createSession = [signedIn]() -> std::shared_ptr<WorkspaceAccessSession> {
          return startSignedInSession(signedIn);
        },
    });
  }

  QTemporaryDir support;
  std::shared_ptr<MemorySecureStore> store = std::make_shared<MemorySecureStore>();
  std::shared_ptr<testing::ScriptedHttpClient> client = std::make_shared<testing::ScriptedHttpClient>();
  bool repositoryAsked = false;
};

TEST_F(SignedInStartupTest, ValidValuesStartTheSessionOverTheConfiguration) {
  const StartupOutcome outcome = start(startup(productionValues()));
  ASSERT_FALSE(outcome.failed());
  EXPECT_EQ(outcome.repository, nullptr);
  EXPECT_FALSE(repositoryAsked);
  ASSERT_TRUE(outcome.environment);
  EXPECT_EQ(outcome.environment->mode(), ApplicationMode::sync);
  auto* session = dynamic_cast<AuthenticatedWorkspaceSession*>(outcome.session.get());
  ASSERT_NE(session, nullptr);
  EXPECT_TRUE(session->isHostedProduction());
  EXPECT_EQ(session->config().apiBase(), QUrl("https://api.carvelo.test"));
  // With a directory no business is selected yet.
  EXPECT_EQ(session->selectedShopId(), "");
  // Starting asks nothing of the services.
  EXPECT_TRUE(client->requests().isEmpty());
}

TEST_F(SignedInStartupTest, EveryRefusalOfTheConfigurationEndsOnTheFailureScreen) {
  for (const testing::ValueRefusal& c : testing::valueRefusals()) {
    SCOPED_TRACE(c.name);
    HostedBuildValues values = productionValues();
    c.change(values);
    bool storeOpened = false;
    SignedInStartup signedIn = startup(values);
    signedIn.openSystemStore = [&] {
      storeOpened = true;
      return std::static_pointer_cast<SecureStore>(store);
    };
    const StartupOutcome outcome = start(signedIn);
    EXPECT_TRUE(outcome.failed());
    EXPECT_EQ(outcome.session, nullptr);
    // The configuration comes first: nothing else was touched.
    EXPECT_FALSE(storeOpened);
    EXPECT_TRUE(client->requests().isEmpty());
  }
  // The flag is not reset between rows, so one check after the loop covers every refusal.
  EXPECT_FALSE(repositoryAsked);
}

TEST_F(SignedInStartupTest, AFailureAfterTheConfigurationAlsoEndsOnTheFailureScreen) {
  // The values are valid here, so the configuration passes and the failure comes from the one
  // callback replaced. The two cases throw different types, StateError and SecureStoreError, and
  // both must end as a failed outcome.
  SignedInStartup noSupport = startup(productionValues());
  noSupport.applicationSupportPath = []() -> QString {
    throw StateError(QStringLiteral("No application support directory is available."));
  };
  EXPECT_TRUE(start(noSupport).failed());

  SignedInStartup noStore = startup(productionValues());
  noStore.openSystemStore = []() -> std::shared_ptr<SecureStore> { throw SecureStoreError(QStringLiteral("none")); };
  EXPECT_TRUE(start(noStore).failed());
}

// Qt takes a plain function as message handler, which cannot capture a test's variables, so the
// lines are kept in a static list.
QStringList& loggedLines() {
  static QStringList lines;
  return lines;
}

void keepLogLine(QtMsgType, const QMessageLogContext&, const QString& line) { loggedLines().append(line); }

// What the session traces goes to the desktop's log: a sign-in refused for
// the service's certificate says so there, while the screen keeps its
// sentence for a missing connection.
TEST_F(SignedInStartupTest, TheSessionsTracesGoToTheDesktopsLog) {
  const StartupOutcome outcome = start(startup(productionValues()));
  ASSERT_FALSE(outcome.failed());
  const QString refusal = QStringLiteral("This device does not trust the certificate of api.carvelo.test: untrusted");
  client->fail(HttpCertificateException(refusal));

  // The list lives as long as the process, so lines from earlier use are dropped before the
  // handler goes in.
  loggedLines().clear();
  // The handler is process-wide. It is replaced only while the flow runs and put back before the
  // checks, so that later output goes where it did before.
  const QtMessageHandler previous = qInstallMessageHandler(&keepLogLine);
  const QFuture<void> flow = outcome.session->connectCustomer(
      {.email = QStringLiteral("owner@shop.example"), .password = QStringLiteral("secret")});
  testing::waitUntil([&] { return flow.isFinished(); });
  qInstallMessageHandler(previous);

  EXPECT_EQ(outcome.session->access(), CustomerAccess::internetUnavailable);
  // contains() on a string list compares whole entries, so the logged line must match exactly,
  // with the refusal's full text between the parentheses. On failure all the kept lines are
  // printed.
  EXPECT_TRUE(loggedLines().contains(QStringLiteral("CARVELO access: customer access: network (") + refusal + u')'))
      << loggedLines().join(u'\n').toStdString();
}

}  // namespace signed_in_startup_test
}  // namespace carvelo
