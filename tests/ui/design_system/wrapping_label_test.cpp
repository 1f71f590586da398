/*
 * Compares the height the label reports for a width with that of a plain QLabel of the same text
 * and font, so the expected heights follow the platform's fonts. After the first measurement text,
 * font, margin and minimum height are changed, and an answer left over from before the change
 * fails.
 */
#include "ui/design_system/wrapping_label.h"

#include "design_test_support.h"

#include <QFont>
#include <QLabel>

#include <gtest/gtest.h>

namespace carvelo {
namespace wrapping_label_test {

const QString kLong = QStringLiteral("Expired stock written off after the count of the shelf behind the counter");

// A plain wrapping label with the same text, as Qt measures it.
int plainHeight(const QString& text, const QFont& font, int width) {
  QLabel plain(text);
  plain.setWordWrap(true);
  plain.setFont(font);
  return plain.heightForWidth(width);
}

TEST(WrappingLabelTest, WrapsAndIsAsTallAsAPlainWrappingLabel) {
  testing::ensureApplication();
  WrappingLabel label(kLong);
  EXPECT_TRUE(label.wordWrap());
  // 120 comes twice: asked for again after other widths, it must still give its own height.
  for (const int width : {60, 120, 240, 480, 120}) {
    EXPECT_EQ(label.heightForWidth(width), plainHeight(kLong, label.font(), width)) << width;
  }
}

TEST(WrappingLabelTest, MeasuresAgainWhenItsTextOrFontChanges) {
  testing::ensureApplication();
  WrappingLabel label(kLong);
  const int longHeight = label.heightForWidth(100);
  label.setText(QStringLiteral("Short"));
  EXPECT_EQ(label.heightForWidth(100), plainHeight(QStringLiteral("Short"), label.font(), 100));
  EXPECT_LT(label.heightForWidth(100), longHeight);

  label.setText(kLong);
  QFont larger = label.font();
  larger.setPixelSize(28);
  label.setFont(larger);
  EXPECT_EQ(label.heightForWidth(100), plainHeight(kLong, larger, 100));
  EXPECT_GT(label.heightForWidth(100), longHeight);
}

TEST(WrappingLabelTest, MeasuresAgainWhenItsSpacingOrLeastSizeChanges) {
  testing::ensureApplication();
  WrappingLabel label(kLong);
  const int height = label.heightForWidth(200);
  label.setMargin(10);
  // The margin adds 10 pixels above and 10 below. It also narrows the text from 200 to 180, so the
  // equality needs the same number of lines at both widths.
  EXPECT_EQ(label.heightForWidth(200), height + 20);
  label.setMinimumHeight(400);
  EXPECT_EQ(label.heightForWidth(200), 400);
}

}  // namespace wrapping_label_test
}  // namespace carvelo
