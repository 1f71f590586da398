/*
 * Checks when two panels share a row and when they stack. The rule is first tested as plain
 * arithmetic through panelsSideBySide() and panelShares(), then on real widgets whose surroundings
 * are resized across the limit. Both parts use the same rules, so the numbers carry over.
 */
#include "ui/design_system/responsive_panels.h"

#include "design_test_support.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace carvelo {
namespace responsive_panels_test {

// With a gap of 16, a width of 916 leaves 900, which 2:1 splits into exactly 600 and 300. At 915
// the first share is about 599.3, just too small.
const PanelRules kRules{.firstFlex = 2, .secondFlex = 1, .firstMinimumWidth = 600, .secondMinimumWidth = 300};

TEST(ResponsivePanelsTest, SideBySideOnlyWhenBothSharesReachTheirMinimums) {
  struct Case {
    double width;
    double scale;
    bool sideBySide;
  };
  // At scale 1.5 the minimums become 900 and 450, so the limit is 1350 + 16 = 1366, also for a
  // scale of 2.
  const Case cases[] = {
      {916, 1, true},   {915, 1, false},   {1366, 2, true}, {1365, 2, false},  // the scale is clamped to 1.5
      {916, 0.8, true}, {915, 0.8, false},                                     // and never below 1
  };
  for (const auto& c : cases) {
    EXPECT_EQ(panelsSideBySide(c.width, kRules, c.scale), c.sideBySide) << c.width << " at " << c.scale;
  }
  const auto [first, second] = panelShares(916, kRules);
  EXPECT_DOUBLE_EQ(first, 600);
  EXPECT_DOUBLE_EQ(second, 300);
}

TEST(ResponsivePanelsTest, PanelsShareARowOrStackAtFullWidth) {
  testing::Surroundings surroundings;
  auto* panels = new ResponsivePanels(new QLabel(QStringLiteral("a")), new QLabel(QStringLiteral("b")), kRules);
  surroundings.show(panels, 916);
  EXPECT_TRUE(panels->isSideBySide());
  EXPECT_EQ(panels->first()->geometry(), QRect(0, 0, 600, panels->first()->height()));
  EXPECT_EQ(panels->second()->x(), 616);
  EXPECT_EQ(panels->second()->width(), 300);

  surroundings.resize(900);
  EXPECT_FALSE(panels->isSideBySide());
  EXPECT_EQ(panels->first()->width(), 900);
  EXPECT_EQ(panels->second()->width(), 900);
  EXPECT_EQ(panels->second()->y(), panels->first()->height() + 16);
}

}  // namespace responsive_panels_test
}  // namespace carvelo
