/*
 * Runs the mobile shell against a real scope and router and checks system back, the back button,
 * the bottom bar and the drawer. The fixture hosts the shell in a mobile presentation and feeds
 * router changes back into it, so a tap goes from the shell to the router and returns as a new
 * path and location. Navigation and its effects are awaited by settling the event loop.
 */
#include "ui/shell/mobile_shell.h"

#include "ui/shell/shell_test_support.h"

#include <gtest/gtest.h>
#include <QToolButton>

namespace carvelo {
namespace mobile_shell_test {

// The shell is built with a reference to the scope. TearDown deletes the marker while the scope is
// still alive, and the scope goes later with the fixture's members.
class MobileShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scope = testing::makeScope(std::make_shared<testing::FixedRepository>(), ApplicationMode::demo, true);
    // Touched before the first navigation, so that system back has earlier locations to return to.
    // The second scope in the system back test skips this and has to rely on the back target.
    scope->navigationHistoryProvider();
    marker = new CarveloPresentation(true);
    page = new QWidget;
    shell = new MobileShell(*scope, page, QStringLiteral("/dashboard"), QStringLiteral("/dashboard"));
    marker->setChild(shell);
    // Stands in for the frame that normally hosts the shell: the same page widget is passed again
    // with the new path and location. Using the shell as context ends the connection when the
    // shell is destroyed.
    QObject::connect(&scope->routerProvider(), &Router::locationChanged, shell, [this] {
      const QString location = scope->routerProvider().location();
      shell->setPage(page, parseLocation(location).path, location);
    });
    marker->resize(400, 800);
    marker->show();
    testing::shellSettle();
  }
  void TearDown() override {
    delete marker;
    testing::shellSettle();
  }

  // Each location is pushed in turn and the loop is settled once at the end, so the last one is
  // current and the earlier ones are history.
  void visit(std::initializer_list<const char*> locations) {
    for (const char* location : locations) scope->routerProvider().go(QString::fromUtf8(location));
    testing::shellSettle();
  }
  QString location() const { return scope->routerProvider().location(); }

  std::unique_ptr<AppScope> scope;
  CarveloPresentation* marker = nullptr;
  QWidget* page = nullptr;
  MobileShell* shell = nullptr;
};

// Returning false tells the caller that nothing was handled, so the platform's own back action
// applies.
TEST_F(MobileShellTest, SystemBackOnTheDashboardIsLeftToTheSystem) {
  EXPECT_FALSE(shell->handleSystemBack());
  EXPECT_TRUE(shell->findChild<QToolButton*>(QStringLiteral("mobile-back"))->isHidden());
}

// One press takes one step. The first closes the drawer and leaves the location at /sales; just
// the second moves to /dashboard.
TEST_F(MobileShellTest, SystemBackClosesTheDrawerThenWalksTheHistoryThenTheBackTarget) {
  visit({"/sales"});
  shell->openDrawer();
  EXPECT_TRUE(shell->handleSystemBack());
  EXPECT_FALSE(shell->isDrawerOpen());
  EXPECT_EQ(location(), QStringLiteral("/sales"));
  EXPECT_TRUE(shell->handleSystemBack());
  testing::shellSettle();
  EXPECT_EQ(location(), QStringLiteral("/dashboard"));

  // A fresh history at a page: the back target decides.
  auto fresh = testing::makeScope(std::make_shared<testing::FixedRepository>(), ApplicationMode::demo, true);
  fresh->routerProvider().go(QStringLiteral("/sales"));
  MobileShell other(*fresh, new QWidget, QStringLiteral("/sales"), QStringLiteral("/sales"));
  EXPECT_TRUE(other.handleSystemBack());
  testing::shellSettle();
  EXPECT_EQ(fresh->routerProvider().location(), QStringLiteral("/dashboard"));
}

// The previous location is /sales, so walking the history would end there. The button instead
// drops batchId from the current location and keeps tab=2.
TEST_F(MobileShellTest, BackButtonGoesStraightToTheBackTarget) {
  visit({"/sales", "/medicines/m1?batchId=b1&tab=2"});
  auto* back = shell->findChild<QToolButton*>(QStringLiteral("mobile-back"));
  ASSERT_FALSE(back->isHidden());
  back->click();
  testing::shellSettle();
  EXPECT_EQ(location(), QStringLiteral("/medicines/m1?tab=2"));
}

// Entry 4 is checked at /settings because the other entries do not claim that path. Clicking it
// opens the drawer and leaves the location alone, whereas entry 1 navigates.
TEST_F(MobileShellTest, BottomBarFollowsThePathAndMoreOpensTheDrawer) {
  visit({"/settings"});
  EXPECT_EQ(shell->selectedIndex(), 4);
  EXPECT_TRUE(shell->navigationButton(4)->isChecked());
  shell->navigationButton(4)->click();
  EXPECT_TRUE(shell->isDrawerOpen());
  EXPECT_EQ(location(), QStringLiteral("/settings"));
  shell->closeDrawer();
  shell->navigationButton(1)->click();
  testing::shellSettle();
  EXPECT_EQ(location(), QStringLiteral("/medicines"));
  EXPECT_TRUE(shell->navigationButton(1)->isChecked());
}

// At 1.3 the labels would be 18.2 points, over the limit of 18, so just the selected entry 0 keeps
// its text. There is no settling in between: the buttons must be updated by the time setTextScale
// returns.
TEST_F(MobileShellTest, LargeTextShowsOnlyTheSelectedLabel) {
  DesktopLayout::setTextScale(marker, 1.3);
  EXPECT_EQ(shell->navigationButton(0)->text(), QStringLiteral("Home"));
  EXPECT_TRUE(shell->navigationButton(1)->text().isEmpty());
  DesktopLayout::setTextScale(marker, 1.25);
  EXPECT_EQ(shell->navigationButton(1)->text(), QStringLiteral("Medicines"));
}

TEST_F(MobileShellTest, DrawerRowClosesTheDrawerAndNavigates) {
  shell->openDrawer();
  auto* row = shell->findChild<QToolButton*>(QStringLiteral("mobile-drawer-/reports"));
  ASSERT_NE(row, nullptr);
  row->click();
  testing::shellSettle();
  EXPECT_FALSE(shell->isDrawerOpen());
  EXPECT_EQ(location(), QStringLiteral("/reports"));
}

}  // namespace mobile_shell_test
}  // namespace carvelo
