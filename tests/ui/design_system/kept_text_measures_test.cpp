/*
 * Checks that the kept text sizes and advances equal what QFontMetrics gives for the same font and
 * text.
 */
#include "ui/design_system/kept_text_measures.h"

#include "design_test_support.h"

#include <QFont>
#include <QFontMetrics>

#include <gtest/gtest.h>

namespace carvelo {
namespace kept_text_measures_test {

TEST(KeptTextMeasuresTest, MeasureAsTheFontMetricsDo) {
  testing::ensureApplication();
  QFont small;
  small.setPixelSize(12);
  QFont large = small;
  large.setPixelSize(24);
  large.setBold(true);
  // The small font comes round again after the large one, so measures kept from the first pass
  // must still be right and must not be mixed up between fonts.
  for (const QFont& font : {small, large, small}) {
    const QFontMetrics metrics(font);
    for (const QString& text : {QStringLiteral("NPR 2,419.07"), QStringLiteral("7 sellable\n7 physical"), QString()}) {
      EXPECT_EQ(keptTextSize(font, text), metrics.size(0, text)) << text.toStdString();
      EXPECT_EQ(keptTextAdvance(font, text), metrics.horizontalAdvance(text)) << text.toStdString();
    }
  }
}

}  // namespace kept_text_measures_test
}  // namespace carvelo
