/*
 * Shows a divider line in a themed window and reads its height and one painted pixel.
 */
#include "ui/design_system/divider_line.h"

#include "design_test_support.h"
#include "ui/design_system/theme.h"

#include <QFrame>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace carvelo {
namespace divider_line_test {

TEST(DividerLineTest, IsOnePixelOfItsColourWithTheTheme) {
  testing::ensureApplication();
  for (const QRgb color : {colors::divider, colors::navigationDivider}) {
    QWidget root;
    applyCarveloTheme(&root, buildCarveloTheme());
    auto* column = new QVBoxLayout(&root);
    // The plain divider colour goes through the call without arguments, so the default colour is
    // tested along with an explicit one.
    QFrame* line = color == colors::divider ? dividerLine() : dividerLine(color);
    column->addWidget(line);
    root.resize(120, 40);
    root.show();
    testing::settle();
    EXPECT_EQ(line->height(), 1);
    // Column 60 is the middle of the 120 wide window, and row 0 is the line's only row.
    EXPECT_EQ(line->grab().toImage().pixelColor(60, 0), QColor::fromRgba(color));
  }
}

}  // namespace divider_line_test
}  // namespace carvelo
