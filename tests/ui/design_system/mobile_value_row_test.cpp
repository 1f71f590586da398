/*
 * Checks the fonts, colour and horizontal placement of a row with a label on the left and its
 * value on the right.
 */
#include "ui/design_system/mobile_value_row.h"

#include "design_test_support.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace carvelo {
namespace mobile_value_row_test {

TEST(MobileValueRowTest, LabelLeftValueRightAndWeightByEmphasis) {
  testing::Surroundings surroundings(true);
  auto* row = new MobileValueRow(QStringLiteral("Total"), QStringLiteral("NPR 1,200.00"), true);
  surroundings.show(row, 332);
  EXPECT_EQ(row->valueText()->font().weight(), QFont::Bold);
  // Tested as a flag, since the alignment may also hold a vertical part.
  EXPECT_TRUE(row->valueText()->alignment() & Qt::AlignRight);
  EXPECT_EQ(row->labelText()->palette().color(QPalette::WindowText), QColor::fromRgba(0xFF596C88));
  // Halves of the width left after the 12-point gap.
  EXPECT_EQ(row->labelText()->geometry().width(), 160);
  // (332 - 12) / 2 = 160 for each half, so the value starts at 160 + 12 = 172.
  EXPECT_EQ(row->valueText()->geometry().left(), 172);
  // Without the third argument the row is not emphasised.
  EXPECT_EQ(MobileValueRow(QStringLiteral("a"), QStringLiteral("b")).valueText()->font().weight(), QFont::Medium);
}

}  // namespace mobile_value_row_test
}  // namespace carvelo
