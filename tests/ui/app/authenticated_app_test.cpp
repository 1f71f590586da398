/*
 * Checks how AuthenticatedApp swaps between the access screen and the main app, and how it tells
 * the session whether the application is in the foreground. A test sets fields on the fake
 * session, emits changed() and looks at which screen and scope stand afterwards. The foreground
 * comes from the AppLifecycle, or in hosted production from the host's answers over a channel,
 * which the fake messenger can hold back to reorder or delay them. The fake session records calls
 * and traces in order, and the tests compare those lists. Hosted production must be set on the
 * session before make(), because the first query and the timer depend on it.
 */
#include "ui/app/authenticated_app.h"

#include "app/app_scope.h"
#include "app/host_channel.h"
#include "channel/channel_names.h"
#include "channel/standard_method_codec.h"
#include "data/business_session_repository.h"
#include "data/demo_repository.h"
#include "features/access/customer_access_screen.h"
#include "features/access/fake_workspace_access_session.h"
#include "support/wait_until.h"
#include "ui/app/carvelo_app.h"
#include "ui/app/status_strip.h"
#include "ui/design_system/design_test_support.h"

#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <optional>

namespace carvelo {
namespace authenticated_app_test {

using namespace std::chrono_literals;
using testing::FakeWorkspaceAccessSession;
using testing::waitUntil;

// The host program's side of the desktop-integration channel: it answers
// `workspaceForeground` at once with `window`, or, while holding, when the
// test says so; and it calls the application's handler as the host does.
class FakeHostMessenger : public BinaryMessenger {
 public:
  // An empty value is not the same as false: the query then gets a reply without data, as from a
  // host that does not serve the channel.
  std::optional<bool> window = true;
  bool holding = false;
  // Counts the foreground queries, held ones included, but no other message.
  int asked = 0;

  void send(const std::string& channel, ChannelBytes message, Reply reply) override {
    // The channel is compared first, so a message from another channel, which may use another
    // format, is not decoded.
    if (channel != kLocalNotificationsChannel ||
        standard_method_codec::decodeMethodCall(message)->method != "workspaceForeground") {
      reply(std::nullopt);
      return;
    }
    ++asked;
    if (holding) {
      waiting_.push_back(std::move(reply));
    } else {
      reply(encoded(window));
    }
  }
  // An empty handler erases the entry, so that handlers.count() tells whether the application
  // still listens.
  void setHandler(const std::string& channel, Handler handler) override {
    if (handler) {
      handlers[channel] = std::move(handler);
    } else {
      handlers.erase(channel);
    }
  }

  qsizetype waiting() const { return static_cast<qsizetype>(waiting_.size()); }
  // Answers the oldest (or the newest) waiting query.
  void answerOldest(bool value) { take(waiting_.front(), true).operator()(encoded(value)); }
  void answerNewest(bool value) { take(waiting_.back(), false).operator()(encoded(value)); }

  // The host tells the application that its window's state changed; true
  // once the application answered.
  std::shared_ptr<bool> notifyForegroundChanged() {
    // Shared, because the application may answer long after this function has returned. It stays
    // false when no handler is set.
    auto answered = std::make_shared<bool>(false);
    const auto handler = handlers.find(kLocalNotificationsChannel);
    if (handler == handlers.end()) return answered;
    handler->second(standard_method_codec::encodeMethodCall({"workspaceForegroundChanged", {}}),
                    [answered](std::optional<ChannelBytes>) { *answered = true; });
    return answered;
  }

  std::map<std::string, Handler> handlers;

 private:
  static std::optional<ChannelBytes> encoded(std::optional<bool> value) {
    if (!value) return std::nullopt;  // the host does not serve the channel
    return standard_method_codec::encodeSuccessEnvelope(*value);
  }
  // Moves the reply out and drops its slot before the caller runs it, so a reply that sends a new
  // query at once can add to the queue without disturbing the one being run. The queue must not be
  // empty: slot refers to its first or last element.
  Reply take(Reply& slot, bool front) {
    Reply reply = std::move(slot);
    if (front) {
      waiting_.pop_front();
    } else {
      waiting_.pop_back();
    }
    return reply;
  }

  std::deque<Reply> waiting_;
};

// Each call makes a new object. The app tells workspaces apart by their repository, so two calls
// stand for two workspaces, and a test that wants the same one must keep the pointer.
std::shared_ptr<DemoRepository> writableRepository() {
  return std::make_shared<BusinessSessionRepository>(std::make_shared<FakeDemoRepository>());
}

struct AuthenticatedAppTest : ::testing::Test {
  void SetUp() override {
    testing::ensureApplication();
    // Reaches the first session only; a test that puts another one in its place starts from the
    // fake's own default.
    session->accessValue = CustomerAccess::checking;
  }

  // Fills in the messenger and the lifecycle only where the test gave none, and uses whatever
  // session the fixture holds at that moment. A test that wants another session must therefore
  // replace it before this call. The lifecycle is passed as a plain pointer and has to outlive the
  // app.
  std::unique_ptr<AuthenticatedApp> make(AuthenticatedApp::Options options = {}) {
    if (!options.messenger) options.messenger = host;
    if (!options.lifecycle) options.lifecycle = &lifecycle;
    return std::make_unique<AuthenticatedApp>(session, ApplicationEnvironment(ApplicationMode::sync, "", ""),
                                              std::move(options));
  }

  // Sets both fields before the one notification, so the app does not see a ready session without
  // its repository. The other fields stay as the test left them.
  void openWorkspace(std::shared_ptr<DemoRepository> repository) {
    session->ready = true;
    session->openRepository = std::move(repository);
    emit session->changed();
  }

  // Matches the whole recorded text, argument included: "resumeCustomerAccess(true)" does not
  // count "resumeCustomerAccess(false)".
  qsizetype count(const QString& call) const { return session->calls.count(call); }

  std::shared_ptr<FakeWorkspaceAccessSession> session = std::make_shared<FakeWorkspaceAccessSession>();
  std::shared_ptr<FakeHostMessenger> host = std::make_shared<FakeHostMessenger>();
  // Declared in the fixture, so it outlives the apps, which are local to the tests.
  AppLifecycle lifecycle{AppLifecycleState::resumed};
};

TEST_F(AuthenticatedAppTest, ShowsTheMainAppOnlyForAReadyWorkspaceWithItsProfile) {
  struct Case {
    const char* name;
    bool ready;
    bool needsProfile;
    bool repository;
    bool connecting;
    bool hosted;
    bool main;
    // Last and true by default, so that just the row about an unread profile has to name it.
    bool profileRead = true;
  };
  const Case cases[] = {
      {"ready", true, false, true, false, false, true},
      {"ready in hosted production", true, false, true, false, true, true},
      {"not ready", false, false, true, false, false, false},
      {"needs its business profile", true, true, true, false, false, false},
      // It may still need the profile form: the main app must not flash first.
      {"its business profile not read yet", true, false, true, false, true, false, false},
      {"no repository", true, false, false, false, false, false},
      {"a flow runs", true, false, true, true, false, false},
      // A refresh runs beneath the main app in hosted production.
      {"a flow runs in hosted production", true, false, true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    session = std::make_shared<FakeWorkspaceAccessSession>();
    session->hostedProduction = c.hosted;
    // Built while the session is not ready, so each row starts on the access screen and the
    // notification below has to make the change.
    auto app = make();
    EXPECT_NE(app->accessScreen(), nullptr);
    EXPECT_EQ(app->mainApp(), nullptr);
    EXPECT_EQ(app->windowTitle(), "");

    session->ready = c.ready;
    session->needsProfile = c.needsProfile;
    session->profileChecked = c.profileRead;
    session->flowRunning = c.connecting;
    session->openRepository = c.repository ? writableRepository() : nullptr;
    emit session->changed();
    // Lets the replaced screen go before the children are counted.
    testing::settle();
    EXPECT_EQ(app->mainApp() != nullptr, c.main);
    EXPECT_EQ(app->accessScreen() != nullptr, !c.main);
    // The accessors show the current screen; counting the children also finds an old one left
    // behind in the tree.
    EXPECT_EQ(app->findChildren<CarveloApp*>().size(), c.main ? 1 : 0);
    EXPECT_EQ(app->findChildren<CustomerAccessScreen*>().size(), c.main ? 0 : 1);
    // The access screen leaves the title empty, so it has to be taken back when the main app goes.
    EXPECT_EQ(app->windowTitle(), c.main ? CarveloApp::kTitle : QString());

    // Access closing again brings the access screen back.
    session->ready = false;
    emit session->changed();
    testing::settle();
    EXPECT_NE(app->accessScreen(), nullptr);
    EXPECT_EQ(app->findChildren<CarveloApp*>().size(), 0);
  }
}

TEST_F(AuthenticatedAppTest, TheMainAppsScopeCarriesTheSessionsEnvironmentSessionAndRepository) {
  auto app = make();
  const auto repository = writableRepository();
  // Set before the workspace opens, so the new scope must pick up the revision while it is built
  // and not wait for a later notification.
  session->revision = 7;
  openWorkspace(repository);
  ASSERT_NE(app->scope(), nullptr);
  AppScope& scope = *app->scope();
  EXPECT_EQ(scope.environmentProvider().mode(), ApplicationMode::sync);
  EXPECT_EQ(scope.demoRepositoryProvider(), repository);
  EXPECT_EQ(scope.authenticatedWorkspaceSessionProvider(), session);
  EXPECT_EQ(scope.acceptedLedgerRevisionProvider().value(), 7);
  // An online session that may write has nothing to announce.
  EXPECT_EQ(app->mainApp()->statusStrip(), nullptr);
}

TEST_F(AuthenticatedAppTest, ANewRepositoryBuildsANewScopeAndMainApp) {
  auto app = make();
  openWorkspace(writableRepository());
  // Turns null when the main app is deleted, which tells a rebuilt main app from one that was
  // kept.
  QPointer<CarveloApp> first = app->mainApp();
  AppScope* firstScope = app->scope();
  ASSERT_NE(first, nullptr);

  // Any other notification over the same repository keeps everything.
  session->accessValue = CustomerAccess::checking;
  emit session->changed();
  testing::settle();
  EXPECT_EQ(app->mainApp(), first.data());
  EXPECT_EQ(app->scope(), firstScope);

  // The session stays ready here, so the different repository is the one reason to rebuild.
  const auto second = writableRepository();
  session->openRepository = second;
  emit session->changed();
  testing::settle();
  EXPECT_TRUE(first.isNull());
  ASSERT_NE(app->mainApp(), nullptr);
  EXPECT_EQ(app->scope()->demoRepositoryProvider(), second);
  EXPECT_EQ(app->findChildren<CarveloApp*>().size(), 1);
}

// Access closing for a while (a reconnect that went through the access
// screen) and opening again over the same repository brings the user back
// to the page they were on; another repository starts at the dashboard.
TEST_F(AuthenticatedAppTest, TheMainAppBackOverItsRepositoryOpensWhereItWas) {
  struct Case {
    const char* name;
    bool sameRepository;
    const char* location;
  };
  const Case cases[] = {
      {"the same repository", true, "/medicines"},
      {"another repository", false, "/dashboard"},
  };
  // The rows share one session, which is still ready with a repository when the second row builds
  // its app. That row's first openWorkspace brings a new repository, so it too starts from a fresh
  // main app.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto app = make();
    const auto repository = writableRepository();
    openWorkspace(repository);
    // Moves away from the dashboard first, since that is where a new main app starts; otherwise
    // both rows would end in the same place.
    app->scope()->routerProvider().go(QStringLiteral("/medicines"));
    testing::settle();

    session->ready = false;
    emit session->changed();
    testing::settle();
    ASSERT_EQ(app->mainApp(), nullptr);
    // The saved pointer brings /medicines back, while a newly made repository starts at /dashboard
    // although nothing else differs.
    openWorkspace(c.sameRepository ? repository : writableRepository());
    testing::settle();
    ASSERT_NE(app->scope(), nullptr);
    EXPECT_EQ(app->scope()->routerProvider().location().toStdString(), c.location);
  }
}

TEST_F(AuthenticatedAppTest, TheAcceptedLedgerRevisionFollowsTheSession) {
  auto app = make();
  openWorkspace(writableRepository());
  AcceptedLedgerRevision& accepted = app->scope()->acceptedLedgerRevisionProvider();
  QList<std::int64_t> announced;
  QObject::connect(&accepted, &AcceptedLedgerRevision::changed, [&](std::int64_t value) { announced << value; });
  int inventory = 0;
  QObject::connect(&app->scope()->inventoryRevisionProvider(), &InventoryRevision::changed, [&] { ++inventory; });

  // The repeated 2 is the point of the list: four notifications carry three new revisions, so 1, 2
  // and 5 are announced and the inventory revision moves three times.
  for (std::int64_t revision : {1, 2, 2, 5}) {
    session->revision = revision;
    emit session->changed();
  }
  EXPECT_EQ(accepted.value(), 5);
  EXPECT_EQ(announced, (QList<std::int64_t>{1, 2, 5}));
  EXPECT_EQ(inventory, 3);
}

TEST_F(AuthenticatedAppTest, TheStripFollowsOfflineAndTheRolesWritesWithoutRebuilding) {
  auto app = make();
  // Set before the workspace opens, so the strip has to be there from the first build.
  session->offlineValue = true;
  openWorkspace(writableRepository());
  CarveloApp* main = app->mainApp();
  ASSERT_NE(main, nullptr);
  ASSERT_NE(main->statusStrip(), nullptr);
  EXPECT_TRUE(main->statusStrip()->offline());
  EXPECT_EQ(main->statusStrip()->textWidget()->text(), CarveloApp::kOfflineText);

  session->offlineValue = false;
  emit session->changed();
  testing::settle();
  // The same pointer means that the strip was removed in place, so the user keeps the page and
  // what was typed on it.
  EXPECT_EQ(app->mainApp(), main);
  EXPECT_EQ(main->statusStrip(), nullptr);
  EXPECT_TRUE(main->findChildren<StatusStrip*>().isEmpty());

  // A workspace that stops taking writes says so on the same main app.
  session->writes = false;
  emit session->changed();
  testing::settle();
  EXPECT_EQ(app->mainApp(), main);
  ASSERT_NE(main->statusStrip(), nullptr);
  EXPECT_EQ(main->statusStrip()->textWidget()->text(), CarveloApp::kReadOnlyRoleText);

  // A role that may only read opens its workspace with the amber notice.
  session = std::make_shared<FakeWorkspaceAccessSession>();
  session->writes = false;
  auto readOnly = make();
  openWorkspace(writableRepository());
  ASSERT_NE(readOnly->mainApp(), nullptr);
  ASSERT_NE(readOnly->mainApp()->statusStrip(), nullptr);
  EXPECT_FALSE(readOnly->mainApp()->statusStrip()->offline());
  EXPECT_EQ(readOnly->mainApp()->statusStrip()->textWidget()->text(), CarveloApp::kReadOnlyRoleText);
}

TEST_F(AuthenticatedAppTest, OutsideHostedProductionTheLifecycleDecidesTheForeground) {
  struct Case {
    const char* name;
    // No value means that the platform has not reported a state yet, which counts as foreground.
    std::optional<AppLifecycleState> start;
    const char* trace;
    // Whether the start counts as foreground; if so, one access check runs while the app is built.
    bool checked;
  };
  const Case cases[] = {
      {"not yet known", std::nullopt, "app lifecycle: starting", true},
      {"resumed", AppLifecycleState::resumed, "app lifecycle: resumed", true},
      {"inactive", AppLifecycleState::inactive, "app lifecycle: inactive", false},
      {"hidden", AppLifecycleState::hidden, "app lifecycle: hidden", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    session = std::make_shared<FakeWorkspaceAccessSession>();
    AppLifecycle states(c.start);
    // This lifecycle replaces the fixture's. It is declared before the app, so it is destroyed
    // after it.
    auto app = make({.lifecycle = &states});
    // value(0) gives an empty string for an empty list, so a missing trace fails the comparison
    // and does not abort.
    EXPECT_EQ(session->traces.value(0), c.trace);
    EXPECT_EQ(session->foregroundValue, c.checked);
    EXPECT_EQ(count("resumeCustomerAccess(true)"), c.checked ? 1 : 0);
    // Outside hosted production the host has no say, so it must not be asked.
    EXPECT_EQ(host->asked, 0);

    states.report(AppLifecycleState::paused);
    EXPECT_FALSE(session->foregroundValue);
    states.report(AppLifecycleState::resumed);
    EXPECT_TRUE(session->foregroundValue);
    // Skips the trace of the start, which was checked above.
    EXPECT_EQ(session->traces.mid(1), (QStringList{"app lifecycle: paused", "app lifecycle: resumed"}));
    // Each return to the foreground runs one access check.
    EXPECT_EQ(count("resumeCustomerAccess(true)"), c.checked ? 2 : 1);
    EXPECT_EQ(app->foregroundTimer(), nullptr);
  }
}

TEST_F(AuthenticatedAppTest, InHostedProductionAHostThatAnswersFalseKeepsTheSessionFromTheServices) {
  session->hostedProduction = true;
  // Set before make(), because the first query goes out while the app is built and this host
  // answers it at once.
  host->window = false;
  auto app = make();
  EXPECT_EQ(host->asked, 1);
  EXPECT_FALSE(session->foregroundValue);
  // One entry, so no access check ran: a session in the background must leave the services alone.
  EXPECT_EQ(session->calls, QStringList{"setForeground(false)"});
  // The support details name the host as this build's users know it.
  EXPECT_EQ(session->traces, (QStringList{"app lifecycle: resumed", "Desktop foreground: false"}));
  EXPECT_NE(app->accessScreen(), nullptr);

  // The window comes to the front: one access check, without a refresh.
  host->window = true;
  const auto answered = host->notifyForegroundChanged();
  // True already, because the host replied to the new query within the call.
  EXPECT_TRUE(*answered);
  EXPECT_TRUE(session->foregroundValue);
  EXPECT_EQ(session->calls,
            (QStringList{"setForeground(false)", "setForeground(true)", "resumeCustomerAccess(false)"}));
  EXPECT_EQ(session->traces.last(), "Desktop foreground: true");

  // The same answer again changes nothing and says nothing.
  host->notifyForegroundChanged();
  // The sizes are still those from before, so an unchanged answer reaches neither the session nor
  // the support details.
  EXPECT_EQ(session->calls.size(), 3);
  EXPECT_EQ(session->traces.size(), 3);
}

TEST_F(AuthenticatedAppTest, AStaleForegroundAnswerIsDropped) {
  session->hostedProduction = true;
  // Holding from the start keeps the first query open, so the next notification can overtake it.
  host->holding = true;
  auto app = make();
  ASSERT_EQ(host->waiting(), 1);
  // The host's notification starts a second query while the first waits;
  // the host answers its call only once that query has ended.
  const auto answered = host->notifyForegroundChanged();
  ASSERT_EQ(host->waiting(), 2);
  EXPECT_FALSE(*answered);

  // Answers the second query first. It is the latest one asked, so its answer counts although an
  // older one is still open.
  host->answerNewest(true);
  EXPECT_TRUE(*answered);
  EXPECT_TRUE(session->foregroundValue);
  EXPECT_EQ(count("resumeCustomerAccess(false)"), 1);

  // Had this late false been taken, a session in front would have been sent to the background. The
  // newer query wins, whatever order the answers arrive in.
  host->answerOldest(false);
  EXPECT_TRUE(session->foregroundValue);
  EXPECT_EQ(count("setForeground(false)"), 1);  // the start's, nothing since
}

TEST_F(AuthenticatedAppTest, AnAnswerAfterTheRootWentChangesNothing) {
  session->hostedProduction = true;
  host->holding = true;
  auto app = make();
  ASSERT_EQ(host->waiting(), 1);
  ASSERT_EQ(host->handlers.count(kLocalNotificationsChannel), 1u);
  // The host still holds the reply of the first query, which now leads to an app that is gone.
  app.reset();
  // Removal takes the handler of host calls off the channel.
  EXPECT_EQ(host->handlers.count(kLocalNotificationsChannel), 0u);
  const QStringList before = session->calls;
  host->answerOldest(true);
  testing::settle();
  EXPECT_EQ(session->calls, before);
  EXPECT_FALSE(session->foregroundValue);
}

TEST_F(AuthenticatedAppTest, AHostThatDoesNotAnswerInTimeOrAtAllCountsAsBackground) {
  struct Case {
    const char* name;
    // Applied after the app has started, so that each row begins in the foreground and has
    // something to lose.
    std::function<void(FakeHostMessenger&)> host;
  };
  const Case cases[] = {
      {"no answer in time", [](FakeHostMessenger& host) { host.holding = true; }},
      {"no handler", [](FakeHostMessenger& host) { host.window.reset(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    session = std::make_shared<FakeWorkspaceAccessSession>();
    session->hostedProduction = true;
    host = std::make_shared<FakeHostMessenger>();
    // The limit of 1 ms does not matter at the start, where the host replies within the call.
    auto app = make({.foregroundAnswerLimit = 1ms});
    ASSERT_TRUE(session->foregroundValue);
    ASSERT_EQ(count("resumeCustomerAccess(false)"), 1);

    c.host(*host);
    host->notifyForegroundChanged();
    // Has to wait: a held query ends only when the limit runs out, which takes the event loop.
    ASSERT_TRUE(waitUntil([&] { return !session->foregroundValue; }));
    EXPECT_EQ(session->calls.last(), "setForeground(false)");
    // Still the check from the start; going to the background adds none.
    EXPECT_EQ(count("resumeCustomerAccess(false)"), 1);
  }
}

TEST_F(AuthenticatedAppTest, TheForegroundTimerAsksOnlyWhenNoQueryWaits) {
  session->hostedProduction = true;
  host->holding = true;
  auto app = make({.foregroundInterval = 1ms});
  ASSERT_NE(app->foregroundTimer(), nullptr);
  int ticks = 0;
  QObject::connect(app->foregroundTimer(), &QTimer::timeout, [&] { ++ticks; });
  // Three ticks pass while the first query hangs, yet asked stays at 1. Without that rule a slow
  // host would gather one more open query with each tick.
  ASSERT_TRUE(waitUntil([&] { return ticks >= 3; }));
  EXPECT_EQ(host->asked, 1);

  host->answerOldest(true);
  // The answer frees the way, and a following tick asks again.
  ASSERT_TRUE(waitUntil([&] { return host->asked >= 2; }));
  EXPECT_TRUE(session->foregroundValue);
}

TEST_F(AuthenticatedAppTest, DetachedDropsThePendingAnswerAndStopsAsking) {
  session->hostedProduction = true;
  host->holding = true;
  auto app = make({.foregroundInterval = 1ms});
  lifecycle.report(AppLifecycleState::detached);
  EXPECT_EQ(session->traces.last(), "app lifecycle: detached");
  // The query was sent before the detach, so its true is out of date and must not bring the
  // session to the foreground.
  host->answerOldest(true);
  EXPECT_FALSE(session->foregroundValue);
  int ticks = 0;
  QObject::connect(app->foregroundTimer(), &QTimer::timeout, [&] { ++ticks; });
  // The timer keeps ticking while detached; it is the query that is left out, so asked stays at 1.
  ASSERT_TRUE(waitUntil([&] { return ticks >= 3; }));
  EXPECT_EQ(host->asked, 1);

  // Back from detached, the host is asked again.
  host->holding = false;
  lifecycle.report(AppLifecycleState::resumed);
  // Asked again within the report, not by the timer, since no event loop has run since then.
  EXPECT_EQ(host->asked, 2);
  EXPECT_TRUE(session->foregroundValue);
}

TEST_F(AuthenticatedAppTest, TimersRunTheAccessCheckAndTheApprovalRecheck) {
  {
    auto app = make();
    // The default intervals in milliseconds: 300000 is five minutes for the access check and 20000
    // is twenty seconds for the approval. The foreground query below runs once a second.
    EXPECT_EQ(app->accessTimer()->interval(), 300000);
    EXPECT_EQ(app->approvalTimer()->interval(), 20000);
    EXPECT_TRUE(app->accessTimer()->isActive());
    EXPECT_TRUE(app->approvalTimer()->isActive());
  }
  {
    // Must be set before make(), because an app built outside hosted production has no foreground
    // timer.
    session->hostedProduction = true;
    auto app = make();
    ASSERT_NE(app->foregroundTimer(), nullptr);
    EXPECT_EQ(app->foregroundTimer()->interval(), 1000);
    EXPECT_TRUE(app->foregroundTimer()->isActive());
    session->hostedProduction = false;
  }

  // The two apps above have recorded calls on the same session, and the counts below must be those
  // of the next app.
  session->calls.clear();
  auto app = make({.accessInterval = 1ms, .approvalInterval = 1ms});
  int approvalTicks = 0;
  QObject::connect(app->approvalTimer(), &QTimer::timeout, [&] { ++approvalTicks; });
  // Waits for both timers. Of the three access checks the start accounts for one, so the timer has
  // to bring the others; the approval ticks give a wrong connect time to show up.
  ASSERT_TRUE(waitUntil([&] { return approvalTicks >= 3 && count("resumeCustomerAccess(true)") >= 3; }));
  // No approval waits: nothing to re-check.
  EXPECT_EQ(count("connectCustomer()"), 0);

  session->set(CustomerAccess::waitingForApproval);
  ASSERT_TRUE(waitUntil([&] { return count("connectCustomer()") >= 1; }));
  // The re-check runs on its own while the user waits, so it carries the approval flag, is no
  // refresh and brings no email.
  ASSERT_TRUE(session->lastConnect);
  EXPECT_TRUE(session->lastConnect->checkingApproval);
  EXPECT_FALSE(session->lastConnect->refreshing);
  EXPECT_FALSE(session->lastConnect->email);
}

}  // namespace authenticated_app_test
}  // namespace carvelo
