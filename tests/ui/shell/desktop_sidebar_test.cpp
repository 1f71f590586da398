/*
 * Checks the desktop sidebar in its collapsed and expanded forms. Entries are looked up by route
 * path, a click is reported through a signal carrying the path and the drawer flag, and the scroll
 * offset travels through a page storage bucket on the host widget. The tests build the sidebar
 * directly, with no router behind it.
 */
#include "ui/shell/desktop_sidebar.h"

#include "ui/design_system/page_storage.h"
#include "ui/shell/shell_test_support.h"

#include <gtest/gtest.h>
#include <QScrollArea>
#include <QScrollBar>

namespace carvelo {
namespace desktop_sidebar_test {

TEST(DesktopSidebar, CollapsedEntriesAreIconsWithTheLabelAsTooltip) {
  testing::ensureShellApplication();
  DesktopSidebar rail(navigationDestinations(), ApplicationEnvironment(), QStringLiteral("/sales"), true, false);
  QAbstractButton* sales = rail.entry(QStringLiteral("/sales"));
  ASSERT_NE(sales, nullptr);
  EXPECT_EQ(sales->objectName(), QStringLiteral("nav-/sales"));
  EXPECT_EQ(sales->toolTip(), QStringLiteral("Sales & Billing"));
  EXPECT_TRUE(sales->text().isEmpty());
  EXPECT_TRUE(sales->isChecked());

  // Qt reads a single ampersand in button text as a shortcut marker, so the label has to be
  // doubled in text(), while the tooltip above takes it undoubled.
  DesktopSidebar expanded(navigationDestinations(), ApplicationEnvironment(), QStringLiteral("/sales"), false, false);
  // Shown as typed, not as a mnemonic.
  EXPECT_EQ(expanded.entry(QStringLiteral("/sales"))->text(), QStringLiteral("Sales && Billing"));
}

TEST(DesktopSidebar, PressingAnEntryLeavesTheSelectionToTheLocation) {
  testing::ensureShellApplication();
  DesktopSidebar sidebar(navigationDestinations(), ApplicationEnvironment(), QStringLiteral("/dashboard"), false, true);
  QString chosen;
  bool fromDrawer = false;
  QObject::connect(&sidebar, &DesktopSidebar::destinationChosen, [&](const QString& path, bool drawer) {
    chosen = path;
    fromDrawer = drawer;
  });
  // Nothing here answers the signal with a new location, so a check mark that moved would have
  // been moved by the click itself.
  sidebar.entry(QStringLiteral("/stock"))->click();
  EXPECT_EQ(chosen, QStringLiteral("/stock"));
  EXPECT_TRUE(fromDrawer);
  // A refused navigation keeps the old selection.
  EXPECT_FALSE(sidebar.entry(QStringLiteral("/stock"))->isChecked());
  EXPECT_TRUE(sidebar.entry(QStringLiteral("/dashboard"))->isChecked());
}

TEST(DesktopSidebar, ScrollOffsetIsKeptPerForm) {
  testing::ensureShellApplication();
  QWidget host;
  PageStorageBucket::ensureOn(&host);
  // Stored before the sidebar exists, so that there is an offset to restore.
  PageStorageBucket::of(&host)->write(QStringLiteral("navigation-false"), 40);
  auto* sidebar = new DesktopSidebar(navigationDestinations(), ApplicationEnvironment(), QStringLiteral("/dashboard"),
                                     false, false, &host);
  // The height is kept small so that the list overflows. A scroll bar clamps its value to its
  // range, so 40 and 60 could not be held if the entries fitted.
  host.resize(240, 200);
  sidebar->resize(240, 200);
  host.show();
  testing::shellSettle();
  EXPECT_EQ(sidebar->list()->verticalScrollBar()->value(), 40);
  sidebar->list()->verticalScrollBar()->setValue(60);
  EXPECT_EQ(PageStorageBucket::of(&host)->read(QStringLiteral("navigation-false")).toInt(), 60);
}

}  // namespace desktop_sidebar_test
}  // namespace carvelo
