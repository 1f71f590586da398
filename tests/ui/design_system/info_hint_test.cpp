/*
 * Checks that an info hint prints just its short label, while the full message goes to the tool
 * tip and the accessible name.
 */
#include "ui/design_system/info_hint.h"

#include "design_test_support.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace carvelo {
namespace info_hint_test {

TEST(InfoHintTest, TheMessageIsTheToolTipAndPartOfTheAccessibleLabel) {
  testing::ensureApplication();
  const InfoHint hint(QStringLiteral("Stock <below> reorder level"));
  EXPECT_EQ(hint.label(), QStringLiteral("About this"));
  // The accessible name is plain text and keeps the angle brackets; the tool tip is rich text, so
  // there they must be escaped or they would be read as a tag.
  EXPECT_EQ(hint.accessibleName(), QStringLiteral("About this: Stock <below> reorder level"));
  EXPECT_TRUE(hint.toolTip().contains(QStringLiteral("Stock &lt;below&gt; reorder level")));
  const auto labels = hint.findChildren<QLabel*>();
  const bool printsLabelOnly =
      std::any_of(labels.begin(), labels.end(), [](QLabel* l) { return l->text() == QStringLiteral("About this"); });
  EXPECT_TRUE(printsLabelOnly);
  for (QLabel* label : labels) EXPECT_FALSE(label->text().contains(QStringLiteral("reorder")));
}

TEST(InfoHintTest, ToolTipIsAtMostThreeHundredSixtyWide) {
  EXPECT_TRUE(infoHintToolTip(QStringLiteral("short"), 40).contains(QStringLiteral("width=\"40\"")));
  // A width of 40 passes through unchanged, while 900 is cut to 360.
  EXPECT_TRUE(infoHintToolTip(QStringLiteral("long"), 900).contains(QStringLiteral("width=\"360\"")));
}

}  // namespace info_hint_test
}  // namespace carvelo
