/*
 * Drives the whole shell as a window: resizing, page changes, keys, mouse side buttons and the
 * drawer. The fixture connects the router to the shell, so a navigation ends in setPage, while
 * some tests call setPage directly and leave the router alone. Much of the shell's work is
 * finished by later turns of the event loop, so most steps settle before they check. Where the
 * moment itself matters, a test delivers just one kind of posted event instead, to look at the
 * state in between.
 */
#include "ui/shell/desktop_shell.h"

#include "ui/design_system/tab_order.h"

#include "ui/design_system/keyboard_test_support.h"
#include "ui/shell/desktop_sidebar.h"
#include "ui/shell/global_search.h"
#include "ui/shell/shell_test_support.h"

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPointingDevice>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

namespace carvelo {
namespace desktop_shell_test {

class DesktopShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scope = testing::makeScope(std::make_shared<testing::FixedRepository>());
    scope->navigationHistoryProvider();
    page = new QWidget;
    page->setObjectName(QStringLiteral("page"));
    page->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    shell = new DesktopShell(*scope, page, QStringLiteral("/dashboard"));
    // Pages follow the router, as the app root does it.
    QObject::connect(&scope->routerProvider(), &Router::locationChanged, shell,
                     [this] { shell->setPage(page, parseLocation(scope->routerProvider().location()).path); });
  }
  void TearDown() override {
    // The shell holds on to the scope, so it goes first; the scope follows with the fixture.
    // Settling then runs the deletions the shell has left behind.
    delete shell;
    testing::shellSettle();
  }

  void show(int width) {
    shell->resize(width, 700);
    shell->show();
    shell->activateWindow();
    // Keyboard focus and shortcuts need an active window. A failed assertion leaves just this
    // helper, and the calling test goes on.
    ASSERT_TRUE(QTest::qWaitForWindowActive(shell));
    testing::shellSettle();
  }

  void visit(std::initializer_list<const char*> locations) {
    // The locations follow each other without a settle in between, so the history must record them
    // as they come.
    for (const char* location : locations) scope->routerProvider().go(QString::fromUtf8(location));
    testing::shellSettle();
  }

  QString location() const { return scope->routerProvider().location(); }

  void pressButtons(Qt::MouseButtons buttons,
                    const QPointingDevice* device = QPointingDevice::primaryPointingDevice()) {
    const QPointF at(10, 10);
    // The button that caused the event is Back in all calls; what varies is the set of buttons
    // held down. The expected results therefore depend on the held set. The event goes to the
    // page, so the shell has to notice presses made over its content.
    QMouseEvent event(QEvent::MouseButtonPress, at, page->mapToGlobal(at), Qt::BackButton, buttons, Qt::NoModifier,
                      device);
    // A rising time stamp keeps repeated presses apart.
    event.setTimestamp(++pressTime);
    QApplication::sendEvent(page, &event);
    testing::shellSettle();
  }

  std::unique_ptr<AppScope> scope;
  QWidget* page = nullptr;
  DesktopShell* shell = nullptr;
  quint64 pressTime = 1000;
};

TEST_F(DesktopShellTest, BelowTheBreakpointARailAndADrawer) {
  show(1199);
  EXPECT_TRUE(shell->frameLayout().compact);
  EXPECT_EQ(shell->sidebar()->width(), 72);
  EXPECT_EQ(shell->findChild<QToolButton*>(QStringLiteral("desktop-menu"))->toolTip(),
            QStringLiteral("Open navigation"));
  shell->runMenuAction();
  ASSERT_TRUE(shell->isDrawerOpen());
  EXPECT_FALSE(shell->drawerSidebar()->collapsed());
  EXPECT_EQ(shell->drawerSidebar()->width(), 240);
  // The drawer comes in addition to the rail, which keeps its 72 pixels in the frame.
  EXPECT_EQ(shell->frameLayout().sidebarWidth, 72);
}

TEST_F(DesktopShellTest, AtTheBreakpointTheMenuTogglesTheSidebar) {
  show(1200);
  EXPECT_EQ(shell->sidebar()->width(), 240);
  auto* menu = shell->findChild<QToolButton*>(QStringLiteral("desktop-menu"));
  EXPECT_EQ(menu->toolTip(), QStringLiteral("Collapse navigation"));
  menu->click();
  testing::shellSettle();
  EXPECT_EQ(shell->sidebar()->width(), 72);
  EXPECT_FALSE(shell->isDrawerOpen());
  EXPECT_EQ(menu->toolTip(), QStringLiteral("Open navigation"));
  menu->click();
  testing::shellSettle();
  EXPECT_EQ(shell->sidebar()->width(), 240);
}

TEST_F(DesktopShellTest, ASidebarGivingWayLeavesTheTabChainAtOnce) {
  // The rail of a narrow window gives way to the sidebar when it widens;
  // the rail's deletion is still to come.
  show(1199);
  // Becomes null when the rail is deleted, so the test can tell a rail that is waiting for its
  // deletion from one that is gone.
  QPointer<QWidget> rail = shell->sidebar();
  shell->resize(1400, 700);
  // The new sidebar shows at the next turn of the event loop; deferred
  // deletions stay where they are.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
  // These two conditions make the case: the old rail still exists, but it is no longer the shell's
  // sidebar. Without them the walk below would prove nothing.
  ASSERT_FALSE(rail.isNull());
  ASSERT_NE(shell->sidebar(), rail.data());
  const QList<QWidget*> stops = testing::tabWalk(shell, 500, [&](QWidget* stop) {
    EXPECT_FALSE(rail->isAncestorOf(stop)) << testing::widgetPath(stop).toStdString();
    EXPECT_TRUE(testing::seenByTheUser(stop)) << testing::widgetPath(stop).toStdString();
  });
  // The checks above run once for each stop, so a walk that ended early would pass them. The count
  // rules that out.
  EXPECT_GT(stops.size(), 18);
}

TEST_F(DesktopShellTest, AFocusInTheOutgoingPageLandsOnTheIncomingPage) {
  show(1400);
  // What the first key after the page change reaches.
  const struct {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool intoThePage;
  } cases[] = {{Qt::Key_Tab, Qt::NoModifier, true}, {Qt::Key_Backtab, Qt::ShiftModifier, false}};
  for (const auto& c : cases) {
    auto* leaving = new QWidget;
    auto* field = new QLineEdit(leaving);
    shell->setPage(leaving, QStringLiteral("/sales"));
    testing::shellSettle();
    // The focus has to be inside the page that leaves, as the page change then takes the focused
    // widget away.
    field->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(field->hasFocus());
    auto* coming = new QWidget;
    auto* first = new QToolButton(coming);
    new QToolButton(coming);
    shell->setPage(coming, QStringLiteral("/stock"));
    testing::shellSettle();
    // The focus is on the page itself, not on a control in it. The next key decides: Tab enters at
    // the first button, Shift+Tab goes back into the header.
    EXPECT_EQ(QApplication::focusWidget(), coming) << "neither the shell nor the next control in Tab order";
    QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers);
    QApplication::sendEvent(coming, &press);
    QWidget* at = QApplication::focusWidget();
    if (c.intoThePage) {
      EXPECT_EQ(at, first) << testing::widgetPath(at).toStdString();
    } else {
      EXPECT_TRUE(shell->header()->isAncestorOf(at))
          << "the control before the page: " << testing::widgetPath(at).toStdString();
    }
  }
}

// A button disabled while it saves, or a form hidden by its result, keeps the focus in the page: the next Tab
// enters the page again rather than the sidebar taking it.
TEST_F(DesktopShellTest, AControlThatGoesAwayWithTheFocusLeavesItToThePage) {
  show(1400);
  const struct {
    const char* name;
    void (*goAway)(QWidget*);
  } cases[] = {
      {"disabled", [](QWidget* control) { control->setEnabled(false); }},
      {"hidden", [](QWidget* control) { control->hide(); }},
  };
  for (const auto& c : cases) {
    auto* screen = new QWidget;
    auto* first = new QToolButton(screen);
    auto* save = new QToolButton(screen);
    // The screen has no layout, so the second button is moved off the first by hand.
    save->move(0, 40);
    shell->setPage(screen, QStringLiteral("/sales"));
    testing::shellSettle();
    save->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(save->hasFocus()) << c.name;
    c.goAway(save);
    // Checked without settling: the focus must have moved by the time the call returns, or the
    // next key could already go elsewhere.
    EXPECT_EQ(QApplication::focusWidget(), screen)
        << c.name << ": " << testing::widgetPath(QApplication::focusWidget()).toStdString();
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(screen, &tab);
    EXPECT_EQ(QApplication::focusWidget(), first) << c.name;
  }
}

TEST_F(DesktopShellTest, AFocusOutsideTheOutgoingPageStaysWhereItIs) {
  show(1400);
  QAbstractButton* entry = shell->sidebar()->entry(QStringLiteral("/stock"));
  entry->setFocus(Qt::TabFocusReason);
  shell->setPage(new QWidget, QStringLiteral("/stock"));
  testing::shellSettle();
  // The entry is looked up again, so the check also holds if the page change has rebuilt the
  // entries.
  EXPECT_EQ(QApplication::focusWidget(), shell->sidebar()->entry(QStringLiteral("/stock")));
}

TEST_F(DesktopShellTest, ANarrowWindowScrollsTheFrameSideways) {
  show(300);
  // The frame keeps its least width of 392 in a window of 300, so at least 92 pixels are out of
  // view and need the scroll bar.
  EXPECT_EQ(shell->frameLayout().frameWidth, 392);
  auto* scroll = shell->findChild<QScrollArea*>(QStringLiteral("desktop-shell-scroll"));
  EXPECT_EQ(scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_GE(scroll->widget()->width(), 392);
}

TEST_F(DesktopShellTest, AltArrowsWalkTheHistory) {
  show(1280);
  auto* back = shell->findChild<QToolButton*>(QStringLiteral("history-back"));
  auto* forward = shell->findChild<QToolButton*>(QStringLiteral("history-forward"));
  // With nothing visited yet there is nowhere to go back to, and the key must leave the location
  // as it is.
  EXPECT_FALSE(back->isEnabled());
  QTest::keyClick(page, Qt::Key_Left, Qt::AltModifier);
  testing::shellSettle();
  EXPECT_EQ(location(), QStringLiteral("/dashboard"));

  // The history is now /dashboard, /sales, /stock with the last one current. Alt+Left steps to
  // /sales and opens the way forward; Alt+Right returns to /stock.
  visit({"/sales", "/stock"});
  EXPECT_TRUE(back->isEnabled());
  EXPECT_FALSE(forward->isEnabled());
  QTest::keyClick(page, Qt::Key_Left, Qt::AltModifier);
  testing::shellSettle();
  EXPECT_EQ(location(), QStringLiteral("/sales"));
  EXPECT_TRUE(forward->isEnabled());
  QTest::keyClick(page, Qt::Key_Right, Qt::AltModifier);
  testing::shellSettle();
  EXPECT_EQ(location(), QStringLiteral("/stock"));
}

TEST_F(DesktopShellTest, CtrlKOpensTheSearch) {
  show(1280);
  QTest::keyClick(page, Qt::Key_K, Qt::ControlModifier);
  testing::shellSettle();
  EXPECT_NE(shell->findChild<GlobalSearchDialog*>(), nullptr);
}

TEST_F(DesktopShellTest, MouseSideButtonsGoBackBeforeForward) {
  show(1280);
  visit({"/sales", "/stock", "/alerts"});
  pressButtons(Qt::BackButton);
  EXPECT_EQ(location(), QStringLiteral("/stock"));
  // With both buttons held, back wins: from /stock the shell goes to /sales, where forward would
  // have led to /alerts.
  pressButtons(Qt::BackButton | Qt::ForwardButton);
  EXPECT_EQ(location(), QStringLiteral("/sales"));
  pressButtons(Qt::ForwardButton);
  EXPECT_EQ(location(), QStringLiteral("/stock"));

  QPointingDevice touch(QStringLiteral("touch"), 99, QInputDevice::DeviceType::TouchScreen,
                        QPointingDevice::PointerType::Finger, QInputDevice::Capability::Position, 1, 0);
  // The same press from a touch screen is ignored. If it counted, the location would go from
  // /stock back to /sales.
  pressButtons(Qt::BackButton, &touch);
  EXPECT_EQ(location(), QStringLiteral("/stock"));
}

TEST_F(DesktopShellTest, SidebarSelectsTheDestinationAndBelow) {
  show(1280);
  // The router stays where it was, so the selection follows the path handed to setPage.
  shell->setPage(page, QStringLiteral("/medicines/m1"));
  EXPECT_TRUE(shell->sidebar()->entry(QStringLiteral("/medicines"))->isChecked());
  shell->setPage(page, QStringLiteral("/medicinesx"));
  EXPECT_FALSE(shell->sidebar()->entry(QStringLiteral("/medicines"))->isChecked());
  EXPECT_NE(shell->findChild<QWidget*>(QStringLiteral("nav-section-INVENTORY")), nullptr);
  EXPECT_EQ(shell->findChildren<QWidget*>(QStringLiteral("nav-section-BUSINESS")).size(), 1);
}

TEST_F(DesktopShellTest, ADrawerEntryClosesTheDrawerBeforeThePageChanges) {
  show(1000);
  shell->runMenuAction();
  ASSERT_TRUE(shell->isDrawerOpen());
  // Starts as true so that the test fails if the location never changes and the handler never
  // runs.
  bool drawerOpenAtChange = true;
  QObject::connect(&scope->routerProvider(), &Router::locationChanged, shell,
                   [&] { drawerOpenAtChange = shell->isDrawerOpen(); });
  shell->drawerSidebar()->entry(QStringLiteral("/stock"))->click();
  testing::shellSettle();
  EXPECT_EQ(location(), QStringLiteral("/stock"));
  EXPECT_FALSE(drawerOpenAtChange);
  EXPECT_FALSE(shell->isDrawerOpen());
}

TEST_F(DesktopShellTest, TabGoesFromTheSidebarThroughTheHeaderToThePage) {
  auto* pageButton = new QToolButton(page);
  pageButton->setObjectName(QStringLiteral("page-button"));
  show(1400);
  shell->setPage(page, QStringLiteral("/dashboard"));
  const QList<QWidget*> stops = tabStops(shell);
  auto* sidebar = shell->findChild<QWidget*>(QStringLiteral("desktop-navigation"));
  auto* header = shell->findChild<QWidget*>(QStringLiteral("desktop-header"));
  ASSERT_TRUE(sidebar && header);
  // Numbers the areas in their expected order: 0 for the sidebar, 1 for the header, 2 for anything
  // else. Along the stops the number may stay or rise, so a stop that jumps back to an earlier
  // area fails.
  const auto blockOf = [&](QWidget* w) { return sidebar->isAncestorOf(w) ? 0 : header->isAncestorOf(w) ? 1 : 2; };
  ASSERT_FALSE(stops.isEmpty());
  EXPECT_EQ(blockOf(stops.first()), 0);
  EXPECT_EQ(stops.last(), pageButton);
  for (int i = 1; i < stops.size(); ++i) EXPECT_LE(blockOf(stops[i - 1]), blockOf(stops[i])) << i;
  for (QWidget* stop : stops) EXPECT_EQ(qobject_cast<QScrollArea*>(stop), nullptr) << "no bare scroll area";
}

// The page left is taken down once the window has painted the next one:
// the user waits for the new page, not for the old one's deletion.
TEST_F(DesktopShellTest, ThePageLeftGoesOnceTheNextIsPainted) {
  show(1400);
  QPointer<QWidget> left = page;
  // The old page is now the shell's to delete; the member must point to the new one, as the
  // router's handler uses it.
  page = new QWidget;
  shell->setPage(page, QStringLiteral("/medicines"));
  // Delivers the deletions already posted, without painting. The old page is hidden but survives
  // this, which shows that its deletion has not been asked for yet.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_FALSE(left.isNull());
  EXPECT_FALSE(left->isVisible());
  // Settling lets the window paint, and the deletion follows.
  testing::shellSettle();
  EXPECT_TRUE(left.isNull());
  EXPECT_EQ(shell->page(), page);
}

// Out of sight, there is no paint to wait for.
TEST_F(DesktopShellTest, AHiddenShellDropsThePageLeftAtOnce) {
  // This test never calls show, so the shell stays hidden throughout.
  QPointer<QWidget> left = page;
  page = new QWidget;
  shell->setPage(page, QStringLiteral("/medicines"));
  // Here setPage itself has to post the deletion, so delivering the posted ones is enough to
  // remove the old page.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(left.isNull());
}

}  // namespace desktop_shell_test
}  // namespace carvelo
