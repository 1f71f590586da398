/*
 * Checks the table of text styles and the fonts made from it. Sizes, weights and spacing are
 * compared role by role, then carveloFont() is tried with and without a text scale.
 */
#include "ui/design_system/typography.h"

#include <gtest/gtest.h>

namespace carvelo {
namespace typography_test {

TEST(TypographyTest, ReplacedStylesHaveTheirSizesWeightsAndSpacing) {
  struct Case {
    TextRole role;
    double size;
    int weight;
    double letterSpacing;
  };
  // The spacing of the two larger headlines is -0.02 of their size: 28 gives -0.56 and 24 gives
  // -0.48. The other roles have none.
  const Case cases[] = {
      {TextRole::bodyMedium, 14, 400, 0},        {TextRole::bodySmall, 12, 400, 0},
      {TextRole::headlineLarge, 28, 700, -0.56}, {TextRole::headlineMedium, 24, 700, -0.48},
      {TextRole::headlineSmall, 22, 700, 0},     {TextRole::titleLarge, 20, 700, 0},
      {TextRole::titleMedium, 16, 600, 0},
  };
  for (const auto& c : cases) {
    const TextStyle style = textStyle(c.role);
    EXPECT_EQ(style.size, c.size);
    EXPECT_EQ(style.weight, c.weight);
    EXPECT_DOUBLE_EQ(style.letterSpacing, c.letterSpacing);
  }
  EXPECT_EQ(textStyle(TextRole::bodySmall).color, QColor::fromRgba(0xFF596C88));
  EXPECT_DOUBLE_EQ(textStyle(TextRole::bodyMedium).lineHeight, 1.45);
}

TEST(TypographyTest, FontsScaleWithTheTextScale) {
  EXPECT_EQ(carveloFont(14).pixelSize(), 14);
  // 14 x 1.5 = 21, a whole number, so this case does not depend on rounding.
  EXPECT_EQ(carveloFont(14, 400, 1.5).pixelSize(), 21);
  EXPECT_EQ(carveloFont(12, 600).weight(), QFont::DemiBold);
  EXPECT_EQ(textStyle(TextRole::headlineMedium).font().weight(), QFont::Bold);
  EXPECT_EQ(carveloFont(14).family(), QStringLiteral("Inter"));
}

}  // namespace typography_test
}  // namespace carvelo
