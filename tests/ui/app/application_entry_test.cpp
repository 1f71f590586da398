/*
 * Runs the application's entry against a fake host and checks what ends up in the host's view: the
 * main app, the failure screen, or no root because the embedder was refused. The startup steps are
 * handed in, so a test picks the mode, the repository or the session and can make a step fail.
 * Results are read back through runningApplicationRoot() and hostMessenger(), which are shared by
 * the whole process. Both go back to null when the host's view is destroyed, so a root does not
 * outlast the fixture that started it.
 */
#include "ui/app/application_entry.h"

#include "app/app_scope.h"
#include "app/host_channel.h"
#include "app/hosted_value_refusals.h"
#include "app/session/authenticated_workspace_session.h"
#include "app/session/signed_in_startup.h"
#include "app/workspace_access_session.h"
#include "data/demo_repository.h"
#include "data/hosted/authenticated_workspace_config.h"
#include "support/memory_secure_store.h"
#include "ui/app/application_root.h"
#include "ui/app/carvelo_app.h"
#include "ui/app/startup_failure_screen.h"
#include "ui/design_system/design_test_support.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace carvelo {
namespace application_entry_test {

// The host side: a view widget and a messenger that records handlers.
struct FakeEmbedder {
  // The value is 1 while a handler is set and 0 after it was cleared; clearing keeps the entry, so
  // a channel's presence alone does not mean it is served.
  std::map<std::string, int> handlers;
  // Owns the widget that embedder.view points to as a raw pointer. After view.reset() that pointer
  // dangles, so the embedder must not be run again.
  std::unique_ptr<QWidget> view = std::make_unique<QWidget>();
  CarveloEmbedder embedder{};

  FakeEmbedder() {
    embedder.struct_size = sizeof(CarveloEmbedder);
    embedder.view = view.get();
    embedder.data_path = "/nonexistent/data";
    // The context is this object's own address, so a FakeEmbedder has to stay where it was built:
    // a moved one would still send handlers to the old place.
    embedder.messenger.context = this;
    embedder.messenger.send = [](void*, const char*, const uint8_t*, size_t, CarveloReplyCallback reply,
                                 void* userData) {
      // Answers at once with no data, so that a caller waiting for a reply is not left hanging.
      if (reply) reply(nullptr, 0, userData);
    };
    embedder.messenger.set_handler = [](void* context, const char* channel, CarveloMessageHandler handler, void*) {
      static_cast<FakeEmbedder*>(context)->handlers[channel] = handler ? 1 : 0;
    };
    embedder.messenger.send_response = [](void*, CarveloResponseHandle*, const uint8_t*, size_t) {};
  }
};

// Fills the two steps that the tests share and leaves createSession alone; a sync test that needs
// a session sets that step itself. The environment is captured by value because the step runs
// after this function has returned.
StartupSteps stepsFor(ApplicationEnvironment environment) {
  return {
      .readEnvironment = [environment] { return environment; },
      .createRepository = [](const ApplicationEnvironment&) -> std::shared_ptr<DemoRepository> {
        // A new repository for each call, so two runs with the same steps share no data.
        return std::make_shared<FakeDemoRepository>();
      },
  };
}

struct ApplicationEntryTest : ::testing::Test {
  // Before the fixture's members: the fake host owns a widget.
  static void SetUpTestSuite() { testing::ensureApplication(); }
  FakeEmbedder host;
};

TEST_F(ApplicationEntryTest, FillsTheViewWithTheMainAppOfTheMode) {
  ASSERT_EQ(runApplication(&host.embedder, stepsFor(ApplicationEnvironment(ApplicationMode::local, "s", "a"))), 0);
  ApplicationRoot* root = runningApplicationRoot();
  ASSERT_NE(root, nullptr);
  // The root is a child of the host's view, which therefore deletes it; the last test relies on
  // this.
  EXPECT_EQ(root->parentWidget(), host.view.get());
  ASSERT_FALSE(root->failed());
  EXPECT_EQ(root->scope()->environmentProvider().mode(), ApplicationMode::local);
  EXPECT_NE(root->app()->statusStrip(), nullptr);
  EXPECT_EQ(QCoreApplication::organizationName(), "com.carvelo");
  EXPECT_EQ(QCoreApplication::applicationName(), "CARVELO");
  EXPECT_NE(hostMessenger(), nullptr);
}

TEST_F(ApplicationEntryTest, AFailedStartShowsOnlyTheFailureScreen) {
  StartupSteps steps = stepsFor(ApplicationEnvironment());
  // Built inside the step, not beforehand, so that the refusal of "release" comes up while
  // runApplication is running, where it has to be handled.
  steps.readEnvironment = [] { return ApplicationEnvironment::fromValues("release", "", ""); };
  // 0 also covers a start that ended on the failure screen; 1 is what an unusable embedder gets.
  ASSERT_EQ(runApplication(&host.embedder, steps), 0);
  ApplicationRoot* root = runningApplicationRoot();
  ASSERT_NE(root, nullptr);
  EXPECT_TRUE(root->failed());
  EXPECT_EQ(root->scope(), nullptr);
  auto* message = root->findChild<QLabel*>("startup-failure-message");
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->text(), "CARVELO could not start. Restart the app. If this continues, contact support.");
  EXPECT_TRUE(message->textInteractionFlags() & Qt::TextSelectableByMouse);
  EXPECT_EQ(root->findChild<CarveloApp*>(), nullptr);
}

TEST_F(ApplicationEntryTest, SyncEndsOnTheFailureScreenForNow) {
  ASSERT_EQ(runApplication(&host.embedder, stepsFor(ApplicationEnvironment(ApplicationMode::sync, "", ""))), 0);
  EXPECT_TRUE(runningApplicationRoot()->failed());
}

// Whatever the build's values lack, the start shows the one sentence and
// nothing of the refusal.
TEST_F(ApplicationEntryTest, EachRefusalOfASyncBuildsValuesShowsOnlyTheFailureSentence) {
  QTemporaryDir support;
  // Each row spoils a fresh copy of the valid production values, so one row's change does not leak
  // into the next.
  for (const testing::ValueRefusal& refusal : testing::valueRefusals()) {
    SCOPED_TRACE(refusal.name);
    HostedBuildValues values = testing::productionValues();
    refusal.change(values);
    QString detail;
    try {
      // Called directly first, to learn the text of the refusal that the screen must not show. An
      // empty detail stops the test, since any string contains the empty one and the last check
      // would mean nothing.
      AuthenticatedWorkspaceConfig::fromValues(values, nullptr);
    } catch (const std::exception& error) {
      detail = QString::fromUtf8(error.what());
    }
    ASSERT_FALSE(detail.isEmpty());
    StartupSteps steps = stepsFor(ApplicationEnvironment(ApplicationMode::sync, "", ""));
    steps.createSession = [&]() -> std::shared_ptr<WorkspaceAccessSession> {
      // The store is kept in memory and the folder is temporary, which leaves the spoiled values
      // as the reason for the start to fail.
      return startSignedInSession({.readValues = [values] { return values; },
                                   .openSystemStore = [] { return std::make_shared<MemorySecureStore>(); },
                                   .applicationSupportPath = [&] { return support.path(); }});
    };
    ASSERT_EQ(runApplication(&host.embedder, steps), 0);
    ApplicationRoot* root = runningApplicationRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->failed());
    EXPECT_EQ(root->authenticatedApp(), nullptr);
    QStringList shown;
    // The search covers the whole tree below the root, hidden labels included, so a detail put in
    // an invisible label would be found too.
    for (const QLabel* label : root->findChildren<QLabel*>()) {
      if (!label->text().isEmpty()) shown.append(label->text());
    }
    EXPECT_EQ(shown, QStringList{"CARVELO could not start. Restart the app. If this continues, contact support."});
    EXPECT_FALSE(shown.join(u' ').contains(detail));
  }
}

// A workspace whose read notes the widgets that stood when it was asked for.
class NotedReadRepository : public FakeDemoRepository {
 public:
  QFuture<SnapshotPtr> loadDashboard() override {
    // Later reads are counted but do not replace the list, which has to show the moment of the
    // first one.
    if (reads++ == 0) widgetsAtFirstRead = QApplication::allWidgets();
    return FakeDemoRepository::loadDashboard();
  }
  int reads = 0;
  QWidgetList widgetsAtFirstRead;
};

// The read is most of a real start: it runs while the screens are built.
TEST_F(ApplicationEntryTest, TheWorkspaceReadStartsBeforeAnyScreenIsBuilt) {
  auto repository = std::make_shared<NotedReadRepository>();
  StartupSteps steps = stepsFor(ApplicationEnvironment(ApplicationMode::local, "s", "a"));
  steps.createRepository = [repository](const ApplicationEnvironment&) { return repository; };
  // allWidgets() covers the whole process, so what stood before the start, such as the host's
  // view, has to be taken out of the comparison.
  const QWidgetList before = QApplication::allWidgets();
  ASSERT_EQ(runApplication(&host.embedder, steps), 0);
  ASSERT_FALSE(runningApplicationRoot()->failed());
  ASSERT_GE(repository->reads, 1);
  QStringList madeBeforeTheRead;
  for (QWidget* widget : repository->widgetsAtFirstRead) {
    if (!before.contains(widget)) madeBeforeTheRead.append(QString::fromUtf8(widget->metaObject()->className()));
  }
  // The root itself is made before the read, so it is the one new widget allowed. A screen built
  // too early would add its class name to the list.
  EXPECT_EQ(madeBeforeTheRead, QStringList{"carvelo::ApplicationRoot"});
}

TEST_F(ApplicationEntryTest, ASecondRunReplacesTheFirstRoot) {
  const StartupSteps steps = stepsFor(ApplicationEnvironment());
  ASSERT_EQ(runApplication(&host.embedder, steps), 0);
  // A QPointer turns null when its object is destroyed, so the check after the second run shows
  // that the old root was deleted during that call, without an event loop pass.
  QPointer<ApplicationRoot> first = runningApplicationRoot();
  ASSERT_EQ(runApplication(&host.embedder, steps), 0);
  EXPECT_TRUE(first.isNull());
  EXPECT_EQ(host.view->findChildren<ApplicationRoot*>().size(), 1);
}

TEST_F(ApplicationEntryTest, RefusesAnUnusableEmbedder) {
  EXPECT_EQ(runApplication(nullptr), 1);
  // A copy, so that the fixture's own embedder stays usable; its messenger still points to the
  // same host.
  CarveloEmbedder noView = host.embedder;
  noView.view = nullptr;
  EXPECT_EQ(runApplication(&noView), 1);
  CarveloEmbedder older = host.embedder;
  // One byte less than this build's struct is the nearest size that has to be refused.
  older.struct_size = sizeof(CarveloEmbedder) - 1;
  EXPECT_EQ(runApplication(&older), 1);
}

TEST_F(ApplicationEntryTest, TheHostMessengerGoesWithTheView) {
  ASSERT_EQ(runApplication(&host.embedder, stepsFor(ApplicationEnvironment())), 0);
  ASSERT_NE(hostMessenger(), nullptr);
  host.view.reset();
  EXPECT_EQ(hostMessenger(), nullptr);
  EXPECT_EQ(runningApplicationRoot(), nullptr);
}

}  // namespace application_entry_test
}  // namespace carvelo
