/*
 * Builds the header on a scope with a fixed repository, shows it at a text scale of 1.25 and
 * checks which parts fit at which width, where the clinic name comes from and where its buttons
 * and menu entries lead. Navigation is read back from the router of the same scope, so no page has
 * to exist for a route.
 */
#include "ui/shell/desktop_header.h"

#include "ui/design_system/design_test_support.h"
#include "ui/shell/shell_test_support.h"

#include <gtest/gtest.h>
#include <QAction>
#include <QMenu>
#include <QToolButton>

namespace carvelo {
namespace desktop_header_test {

class DesktopHeaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scope = testing::makeScope(std::make_shared<testing::FixedRepository>());
    surroundings = std::make_unique<testing::Surroundings>(false, 1.25);
  }

  DesktopHeader* make(DesktopShellServices services = {}) {
    auto* header = new DesktopHeader(*scope, services);
    surroundings->show(header, 1200, 56);
    return header;
  }

  std::unique_ptr<AppScope> scope;
  std::unique_ptr<testing::Surroundings> surroundings;
};

TEST_F(DesktopHeaderTest, PartsAppearAtScaledWidths) {
  DesktopHeader* header = make();
  auto* clinic = header->findChild<QWidget*>(QStringLiteral("desktop-clinic"));
  auto* hint = header->findChild<QWidget*>(QStringLiteral("global-search-shortcut"));
  auto* syncText = header->findChild<QToolButton*>(QStringLiteral("sync-status-label"));
  auto* syncIcon = header->findChild<QToolButton*>(QStringLiteral("sync-status-button"));
  struct Case {
    int width;
    bool clinic, hint, text;
  };
  // The limits at scale 1 are 760 for the sync text, 850 for the clinic and 1100 for the hint.
  // Times 1.25 they become 950, 1062.5 and 1375, so in whole pixels the clinic is hidden at 1062
  // and visible at 1063. The widths go up and then down, so parts must also disappear again.
  for (const Case& c : {Case{1062, false, false, true}, Case{1063, true, false, true}, Case{1375, true, true, true},
                        Case{949, false, false, false}, Case{950, false, false, true}}) {
    surroundings->resize(c.width, 56);
    testing::settle();
    EXPECT_EQ(clinic->isVisible(), c.clinic) << c.width;
    EXPECT_EQ(hint->isVisible(), c.hint) << c.width;
    EXPECT_EQ(syncText->isVisible(), c.text) << c.width;
    // The icon and the text stand in for each other: exactly one of them is visible at a time.
    EXPECT_EQ(syncIcon->isVisible(), !c.text) << c.width;
  }
  EXPECT_EQ(syncText->text(), QStringLiteral("Demo data"));
  EXPECT_EQ(syncIcon->toolTip(), QStringLiteral("Demo data"));
}

TEST_F(DesktopHeaderTest, ClinicNameFollowsTheDashboard) {
  DesktopHeader* header = make();
  // The name is taken from the dashboard's snapshot, so that has to be loaded first. The settle
  // after it lets the header take the name over.
  ASSERT_TRUE(testing::dashboardSettled(*scope));
  testing::settle();
  EXPECT_EQ(header->clinicName(), builtInDemoSnapshot()->ledger().settings().valueOr(
                                      QStringLiteral("clinic"), QStringLiteral("Sondrel Care Clinic")));
}

TEST_F(DesktopHeaderTest, ProfileMenuEntriesAndTooltip) {
  DesktopHeader* header = make();
  auto* profile = header->findChild<QToolButton*>(QStringLiteral("desktop-profile"));
  EXPECT_EQ(profile->toolTip(), QStringLiteral("Demo workspace profile"));
  Q_UNUSED(header);
  int shown = 0;
  // This second header gets a callback for the Windows settings, which counts its calls instead of
  // opening anything. The entries are compared by their action data, so their visible labels can
  // change without failing the test.
  DesktopHeader* windows = make({.showWindowsDesktopSettings = [&](QWidget*) { ++shown; }});
  QStringList values;
  for (QAction* action : windows->profileMenu()->actions()) values.append(action->data().toString());
  EXPECT_EQ(values, (QStringList{"settings", "windows-preferences", "about"}));
  // Runs the entry's handler directly, without opening the menu.
  windows->choose(QStringLiteral("windows-preferences"));
  EXPECT_EQ(shown, 1);
  windows->choose(QStringLiteral("settings"));
  EXPECT_EQ(scope->routerProvider().location(), QStringLiteral("/settings"));
}

TEST_F(DesktopHeaderTest, SyncAndNotificationsNavigate) {
  DesktopHeader* header = make();
  header->findChild<QToolButton*>(QStringLiteral("desktop-notifications"))->click();
  EXPECT_EQ(scope->routerProvider().location(), QStringLiteral("/alerts"));
  header->findChild<QToolButton*>(QStringLiteral("sync-status-label"))->click();
  EXPECT_EQ(scope->routerProvider().location(), QStringLiteral("/sync"));
}

}  // namespace desktop_header_test
}  // namespace carvelo
