/*
 * Checks the colours and the size of the status pill. The tones are compared with fixed values,
 * and one badge then shows that its fill and border derive from its tone at different strengths.
 */
#include "ui/design_system/status_badge.h"

#include "design_test_support.h"

#include <gtest/gtest.h>

namespace carvelo {
namespace status_badge_test {

TEST(StatusBadgeTest, TonesHaveTheirFixedColours) {
  const std::pair<StatusTone, QRgb> tones[] = {
      {StatusTone::positive, 0xFF16845A}, {StatusTone::warning, 0xFFC47A16}, {StatusTone::critical, 0xFFC9454B},
      {StatusTone::neutral, 0xFF0B246D},  {StatusTone::muted, 0xFF596C88},
  };
  for (const auto& [tone, rgb] : tones) EXPECT_EQ(statusToneColor(tone), QColor::fromRgba(rgb));
}

TEST(StatusBadgeTest, PillIsTintedAndBorderedWithItsTone) {
  testing::ensureApplication();
  const StatusBadge badge(QStringLiteral("Expired"), StatusTone::critical);
  // rgb() leaves the alpha out, so the tint's strength is checked apart, with a tolerance because
  // QColor stores alpha as an integer.
  EXPECT_EQ(badge.fillColor().rgb(), QColor::fromRgba(0xFFC9454B).rgb());
  EXPECT_NEAR(badge.fillColor().alphaF(), 0.09, 0.005);
  EXPECT_NEAR(badge.borderColor().alphaF(), 0.25, 0.005);
  EXPECT_EQ(badge.font().pixelSize(), 11);
  EXPECT_EQ(badge.font().weight(), QFont::DemiBold);
  // Padding 9 and 4 plus the border on each side of the text.
  const QFontMetrics metrics(badge.font());
  // Both sides count: 2 x (9 + 1) = 20 across and 2 x (4 + 1) = 10 down.
  EXPECT_EQ(badge.sizeHint(), QSize(metrics.horizontalAdvance(QStringLiteral("Expired")) + 20, metrics.height() + 10));
}

}  // namespace status_badge_test
}  // namespace carvelo
