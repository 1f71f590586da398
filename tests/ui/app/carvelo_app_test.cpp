/*
 * Checks CarveloApp, the main app over an AppScope: which notice strip it shows, which page stands
 * for a route, where the keyboard focus goes, and what happens to an unsaved draft. Tests steer it
 * through the scope's router and look at page() after settle(), when the old page is gone and the
 * new one stands. Leaving a page and quitting from the host both pass through the scope's draft
 * guard, so both bring up the same question. The app uses its scope by reference, so the scope
 * must be made first and destroyed last.
 */
#include "ui/app/carvelo_app.h"

#include "app/app_scope.h"
#include "app/destinations.h"
#include "app/exit_requests.h"
#include "app/host_channel.h"
#include "app/medicine_paths.h"
#include "channel/channel_names.h"
#include "channel/standard_method_codec.h"
#include "data/demo_repository.h"
#include "features/access/fake_workspace_access_session.h"
#include "features/medicines/medicine_details_screen.h"
#include "features/medicines/medicine_inventory_controller.h"
#include "features/medicines/medicine_inventory_screen.h"
#include "ui/app/app_pages.h"
#include "ui/app/status_strip.h"
#include "ui/design_system/design_test_support.h"
#include "ui/design_system/keyboard_test_support.h"
#include "ui/design_system/presentation.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>

namespace carvelo {
namespace carvelo_app_test {

struct CarveloAppTest : ::testing::Test {
  void SetUp() override { testing::ensureApplication(); }

  // Names no repository, so the scope chooses its own for the mode. Each call gives a separate
  // router, history and draft guard, so two apps in one test do not steer each other.
  std::unique_ptr<AppScope> scopeFor(ApplicationMode mode) {
    return std::make_unique<AppScope>(AppScopeOverrides{
        .environment = ApplicationEnvironment(mode, "shop-1", "clerk"),
        .pages = carveloPages(),
    });
  }

  // Shows `app` in the window testers use, with the keyboard focus.
  static bool showActive(CarveloApp& app) {
    app.resize(1440, 900);
    app.show();
    app.activateWindow();
    // False when the window did not become active in time. The keyboard tests stop then, because
    // focus and Tab mean nothing in an inactive window.
    return QTest::qWaitForWindowActive(&app);
  }
};

TEST_F(CarveloAppTest, DemoShowsTheDashboardWithoutAStrip) {
  auto scope = scopeFor(ApplicationMode::demo);
  // The second argument says whether the app starts offline.
  CarveloApp app(*scope, false);
  EXPECT_EQ(app.windowTitle(), QString::fromUtf8("CARVELO \xe2\x80\x94 Medicine Management"));
  EXPECT_EQ(app.locale(), QLocale(QLocale::English, QLocale::UnitedStates));
  EXPECT_EQ(app.statusStrip(), nullptr);
  EXPECT_EQ(app.findChild<StatusStrip*>(), nullptr);
  EXPECT_EQ(scope->routerProvider().location(), "/dashboard");
  EXPECT_EQ(routePageOf(scope->routerProvider().current()), RoutePage::dashboard);
  ASSERT_NE(app.page(), nullptr);
  EXPECT_FALSE(CarveloPresentation::mobileOf(app.page()));
  // The history records from the first page on.
  EXPECT_EQ(scope->navigationHistoryProvider().entries(), QStringList{"/dashboard"});
}

TEST_F(CarveloAppTest, LocalModesShowTheAmberReadOnlyNoticeOnEveryPage) {
  for (ApplicationMode mode : {ApplicationMode::local, ApplicationMode::emptyTest}) {
    auto scope = scopeFor(mode);
    CarveloApp app(*scope, false);
    ASSERT_NE(app.statusStrip(), nullptr);
    EXPECT_FALSE(app.statusStrip()->offline());
    // In these modes the text comes from the environment; the app's own constants are for the
    // offline and role notices.
    EXPECT_EQ(app.statusStrip()->textWidget()->text(), scope->environmentProvider().transactionNotice());
    QPointer<QWidget> first = app.page();
    scope->routerProvider().go("/alerts");
    testing::settle();
    EXPECT_TRUE(first.isNull());
    ASSERT_NE(app.page(), nullptr);
    // One strip after the page change, so the new page did not bring a second one with it.
    EXPECT_EQ(app.findChildren<StatusStrip*>().size(), 1);
    // The strip stands above the page, full width.
    EXPECT_LT(app.statusStrip()->y(), app.page()->y() + 1);
  }
}

TEST_F(CarveloAppTest, OfflineShowsTheGreyStripWithItsText) {
  auto scope = scopeFor(ApplicationMode::sync);
  CarveloApp app(*scope, true);
  ASSERT_NE(app.statusStrip(), nullptr);
  EXPECT_TRUE(app.statusStrip()->offline());
  EXPECT_EQ(app.statusStrip()->textWidget()->text(),
            QString::fromUtf8("Offline \xc2\xb7 Saved on this device. Sales are confirmed when you reconnect."));
  EXPECT_NE(app.statusStrip()->icon(), nullptr);

  // The same mode without the offline flag has no strip, so it is the flag and not the mode that
  // shows it.
  auto online = scopeFor(ApplicationMode::sync);
  CarveloApp onlineApp(*online, false);
  EXPECT_EQ(onlineApp.statusStrip(), nullptr);
}

// A signed-in workspace whose role may only read.
class ReadOnlyRoleRepository : public FakeDemoRepository {
 public:
  // The one difference from the plain fake: data can be read as usual, but the scope is told that
  // nothing may be changed.
  bool acceptsWrites() const override { return false; }
};

TEST_F(CarveloAppTest, ASignedInRoleThatCannotWriteShowsTheAmberRoleNotice) {
  // Takes the mode as an argument so that the same refusing repository can be tried in sync and in
  // demo, where it must lead to different strips.
  const auto readOnlyScope = [](ApplicationMode mode) {
    return std::make_unique<AppScope>(AppScopeOverrides{
        .environment = ApplicationEnvironment(mode, "shop-1", "viewer"),
        .repository = std::make_shared<ReadOnlyRoleRepository>(),
        .pages = carveloPages(),
    });
  };
  auto scope = readOnlyScope(ApplicationMode::sync);
  CarveloApp app(*scope, false);
  ASSERT_NE(app.statusStrip(), nullptr);
  EXPECT_FALSE(app.statusStrip()->offline());
  EXPECT_EQ(app.statusStrip()->palette().color(QPalette::Window).rgba(), StatusStrip::kReadOnlyBackground);
  EXPECT_EQ(app.statusStrip()->textWidget()->text(),
            "Read-only on this device: your role can view this business but not change it.");

  // Offline says so first; a demo that refuses writes says nothing of roles.
  auto offlineScope = readOnlyScope(ApplicationMode::sync);
  CarveloApp offline(*offlineScope, true);
  ASSERT_NE(offline.statusStrip(), nullptr);
  // Both notices apply here, and there is one strip: offline wins over the role.
  EXPECT_EQ(offline.statusStrip()->textWidget()->text(), CarveloApp::kOfflineText);
  auto demo = readOnlyScope(ApplicationMode::demo);
  CarveloApp demoApp(*demo, false);
  EXPECT_EQ(demoApp.statusStrip(), nullptr);

  // The session says so as well as its repository.
  auto session = std::make_shared<testing::FakeWorkspaceAccessSession>();
  // No repository is overridden below, so the refusal comes from the session and must be enough by
  // itself.
  session->writes = false;
  AppScope signedIn(AppScopeOverrides{.environment = ApplicationEnvironment(ApplicationMode::sync, "shop-1", "viewer"),
                                      .authenticatedWorkspaceSession = session,
                                      .pages = carveloPages()});
  CarveloApp sessionApp(signedIn, false);
  ASSERT_NE(sessionApp.statusStrip(), nullptr);
  EXPECT_EQ(sessionApp.statusStrip()->textWidget()->text(), CarveloApp::kReadOnlyRoleText);
}

TEST_F(CarveloAppTest, TabStopsOnlyWhereTheUserSeesOnEveryDestination) {
  auto scope = scopeFor(ApplicationMode::demo);
  CarveloApp app(*scope, false);
  ASSERT_TRUE(showActive(app));
  // Walks each destination in turn in one window, so a hidden widget left over from an earlier
  // page would be caught as a stop as well.
  for (const Destination& destination : navigationDestinations()) {
    scope->routerProvider().go(destination.path);
    testing::settle();
    // Some pages briefly show a window of their own, which takes the activation.
    app.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&app));
    // The callback runs for each widget that Tab reaches; 500 is the upper bound of steps, so that
    // a walk which does not come round still ends.
    const QList<QWidget*> stops = testing::tabWalk(&app, 500, [&](QWidget* stop) {
      EXPECT_TRUE(testing::seenByTheUser(stop))
          << destination.path.toStdString() << ": " << testing::widgetPath(stop).toStdString();
    });
    // More stops than there are navigation entries means that the walk went on beyond the
    // navigation. A walk that stuck early could pass the check above while proving little.
    EXPECT_GT(stops.size(), navigationDestinations().size()) << destination.path.toStdString();
  }
}

TEST_F(CarveloAppTest, OpeningAMedicineByTheKeyboardTakesTheFocusToItsDetails) {
  auto scope = scopeFor(ApplicationMode::demo);
  CarveloApp app(*scope, false);
  ASSERT_TRUE(showActive(app));
  // How the keyboard opens the first medicine of the list.
  const struct {
    const char* name;
    // Gets the id of the first medicine; the row case does without it, because the keys alone must
    // lead to that medicine.
    std::function<void(MedicineInventoryScreen&, const QString& id)> open;
  } cases[] = {
      {"View",
       [](MedicineInventoryScreen& list, const QString& id) {
         // The button's object name ends in the medicine's id, which picks the View button of that
         // very row.
         auto* view = list.findChild<QPushButton*>(QStringLiteral("view-") + id);
         view->setFocus(Qt::TabFocusReason);
         QTest::keyClick(view, Qt::Key_Return);
       }},
      {"row",
       [](MedicineInventoryScreen& list, const QString&) {
         TableGrid* grid = qobject_cast<VelTable*>(list.table())->table();
         grid->setFocus(Qt::TabFocusReason);
         // Down and then Up come back to the first row, the one whose id the test expects, and
         // Enter opens it.
         for (Qt::Key key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_Enter}) QTest::keyClick(grid, key);
       }},
  };
  for (const auto& c : cases) {
    scope->routerProvider().go(QStringLiteral("/medicines"));
    MedicineInventoryScreen* list = nullptr;
    // The table is not there as soon as the page is, so this polls for both. The page is looked up
    // afresh in each round, and the cast gives null while another page stands.
    ASSERT_TRUE(QTest::qWaitFor([&] {
      list = qobject_cast<MedicineInventoryScreen*>(app.page());
      return list && list->table();
    })) << c.name;
    testing::settle();
    // Read from the controller's shown page, so the id follows the order the user sees and not the
    // order in which the data is stored.
    const QString id = list->controller().list().shownPage()->items.first().medicine().id;
    c.open(*list, id);
    // Checked before settle(): the key press itself must change the route.
    ASSERT_EQ(scope->routerProvider().location(), medicinePath(id)) << c.name;
    testing::settle();
    QWidget* details = app.page();
    ASSERT_NE(qobject_cast<MedicineDetailsScreen*>(details), nullptr) << c.name;
    // The edit button appears once the details are there; until then there is nothing to judge the
    // focus by.
    ASSERT_TRUE(QTest::qWaitFor([&] { return details->findChild<QWidget*>(QStringLiteral("details-edit")); }));
    // With no focus at all focusWidget() is null, and this fails as well.
    EXPECT_TRUE(details->isAncestorOf(QApplication::focusWidget()))
        << c.name << ": " << testing::widgetPath(QApplication::focusWidget()).toStdString();
    // One more Tab has to stay within the details. Focus that merely looked right but sat at the
    // wrong place in the tab order would jump out here.
    const QList<QWidget*> next = testing::tabWalk(&app, 1);
    ASSERT_EQ(next.size(), 1) << c.name;
    EXPECT_TRUE(details->isAncestorOf(next.first()))
        << c.name << ": Tab went to " << testing::widgetPath(next.first()).toStdString();
  }
}

TEST_F(CarveloAppTest, UnknownPathShowsNotFoundWhoseButtonReturnsToTheDashboard) {
  auto scope = scopeFor(ApplicationMode::demo);
  CarveloApp app(*scope, false);
  // No route has this path, so the router must still give the app a page to show.
  scope->routerProvider().go("/nowhere");
  testing::settle();
  ASSERT_NE(qobject_cast<NotFoundPage*>(app.page()), nullptr);
  auto* text = app.page()->findChild<QLabel*>("not-found-text");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text(), "Page not found");
  auto* back = app.page()->findChild<QPushButton*>("not-found-return");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->text(), "Return to Dashboard");
  back->click();
  testing::settle();
  EXPECT_EQ(scope->routerProvider().location(), "/dashboard");
  EXPECT_EQ(routePageOf(scope->routerProvider().current()), RoutePage::dashboard);
  ASSERT_NE(app.page(), nullptr);
}

TEST_F(CarveloAppTest, AQueryChangeKeepsThePageButAnotherPathOrReportBuildsAFreshOne) {
  auto scope = scopeFor(ApplicationMode::demo);
  CarveloApp app(*scope, false);
  Router& router = scope->routerProvider();

  router.go("/transactions?medicineId=a");
  testing::settle();
  QPointer<QWidget> transactions = app.page();
  // The path is the same and just the query differs, so the page must survive with what the user
  // has entered on it.
  router.go("/transactions?medicineId=b");
  testing::settle();
  EXPECT_EQ(app.page(), transactions.data());

  router.go("/reports?view=returns");
  testing::settle();
  QPointer<QWidget> report = app.page();
  EXPECT_TRUE(transactions.isNull());
  // Reports are the exception: view=returns stays the same and reference=x is added, yet that is
  // enough for a fresh page.
  router.go("/reports?view=returns&reference=x");
  testing::settle();
  EXPECT_NE(app.page(), report.data());
  EXPECT_TRUE(report.isNull());

  router.go("/medicines/a");
  testing::settle();
  QPointer<QWidget> first = app.page();
  // Both addresses lead to the same kind of page, but the id is part of the path, so the details
  // of a must not be reused for b.
  router.go("/medicines/b");
  testing::settle();
  EXPECT_TRUE(first.isNull());
}

TEST_F(CarveloAppTest, LeavingAGuardedPageWithADraftAsksFirst) {
  auto scope = scopeFor(ApplicationMode::demo);
  CarveloApp app(*scope, false);
  app.show();
  Router& router = scope->routerProvider();
  router.go("/sales");
  testing::settle();
  QPointer<QWidget> sales = app.page();
  // Its address is the key under which the draft is registered; the value does not matter. The
  // same address must be given to unregister().
  int owner = 0;
  // The guard asks this function whether there are unsaved changes. It says yes every time, so the
  // question comes back after the first answer.
  scope->medicineDraftGuardProvider().registerChanges(&owner, [] { return true; });

  router.go("/dashboard");
  testing::settle();
  auto* dialog = app.findChild<QDialog*>("discard-question");
  ASSERT_NE(dialog, nullptr);
  // The route must wait for the answer: moving first would destroy the page that holds the draft.
  EXPECT_EQ(router.location(), "/sales");
  dialog->findChild<QPushButton*>("discard-question-keep")->click();
  testing::settle();
  EXPECT_EQ(router.location(), "/sales");
  // The same page object, so the draft on it is kept, not rebuilt.
  EXPECT_EQ(app.page(), sales.data());

  router.go("/dashboard");
  testing::settle();
  // Looked up again, because the second attempt asks anew and the pointer from the first question
  // must not be used any more.
  dialog = app.findChild<QDialog*>("discard-question");
  ASSERT_NE(dialog, nullptr);
  dialog->findChild<QPushButton*>("discard-question-confirm")->click();
  testing::settle();
  EXPECT_EQ(router.location(), "/dashboard");
  // The owner is a local variable that goes before the scope does, so the guard must forget its
  // address here.
  scope->medicineDraftGuardProvider().unregister(&owner);
}

// Stands in for the host: keeps the application's handlers and asks them.
class AskingHost : public BinaryMessenger {
 public:
  void send(const std::string&, ChannelBytes, Reply reply) override { reply(std::nullopt); }
  // Keeps the entry even when the handler is empty, so the end of the quit test can see that the
  // app took its handler back.
  void setHandler(const std::string& channel, Handler handler) override { handlers[channel] = std::move(handler); }

  // The decoded answer to "confirmExit", once the application gave one.
  std::optional<EncodableValue> askToExit() {
    // Clears the previous answer, so that an empty result means no answer yet. A missing handler
    // gives the same empty result.
    answer.reset();
    // operator[] adds an empty handler for an unknown channel, so the check on the next line
    // covers both a channel not yet set and one that was cleared.
    const Handler& handler = handlers[kLifecycleChannel];
    if (!handler) return std::nullopt;
    // The reply may come after this function has returned, when the user clicks a button in the
    // question. It writes to the member answer, so this object must live until then.
    handler(standard_method_codec::encodeMethodCall({"confirmExit", {}}), [this](std::optional<ChannelBytes> reply) {
      if (reply) answer = standard_method_codec::decodeEnvelope(*reply)->result;
    });
    testing::settle();
    return answer;
  }

  std::map<std::string, Handler> handlers;
  std::optional<EncodableValue> answer;
};

TEST_F(CarveloAppTest, QuittingWithADraftAsksThroughTheSameGuard) {
  auto host = std::make_shared<AskingHost>();
  // Has to come before the app is built, because that is when the app puts its handler on the
  // host's channel.
  setHostMessenger(host);
  auto scope = scopeFor(ApplicationMode::demo);
  {
    // The inner block destroys the app while the host and the scope still stand, so the check
    // after it can see what the app left behind.
    CarveloApp app(*scope, false);
    app.show();
    EXPECT_EQ(host->askToExit(), EncodableValue(true)) << "nothing to lose";

    int owner = 0;
    scope->medicineDraftGuardProvider().registerChanges(&owner, [] { return true; });
    // Keep comes first and answers false; the draft is then still there, so the second attempt
    // asks again and confirm answers true.
    for (const auto& [button, mayExit] :
         {std::pair{"discard-question-keep", false}, std::pair{"discard-question-confirm", true}}) {
      EXPECT_EQ(host->askToExit(), std::nullopt) << "answered only after the user chose";
      auto* dialog = app.findChild<QDialog*>("discard-question");
      ASSERT_NE(dialog, nullptr);
      dialog->findChild<QPushButton*>(button)->click();
      testing::settle();
      // Read from the member: askToExit() returned before the click, and the click let the held
      // reply through.
      EXPECT_EQ(host->answer, EncodableValue(mayExit)) << button;
    }
    scope->medicineDraftGuardProvider().unregister(&owner);
  }
  EXPECT_FALSE(host->handlers[kLifecycleChannel]) << "a closed app stops answering";
  // The messenger is shared by the whole process, so it is taken back before the next test builds
  // an app.
  setHostMessenger(nullptr);
}

}  // namespace carvelo_app_test
}  // namespace carvelo
