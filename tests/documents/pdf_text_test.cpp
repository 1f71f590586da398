#include "documents/pdf_text.h"

#include "documents/pdf_font.h"
#include "documents/pdf_test_support.h"

#include <QImage>

#include <gtest/gtest.h>

namespace carvelo {
namespace {

class PdfTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensureGuiApplication();
    font = pdfFont(testing::invoiceFontBytes(), 12);
  }

  double heightOf(const QString& text, double width) {
    return PdfText(text, font, width, Qt::AlignLeft, &device).height();
  }

  // 72 dots per inch: one unit is one point, as on the PDF writer.
  QImage device = [] {
    QImage image(10, 10, QImage::Format_ARGB32);
    image.setDotsPerMeterX(2835);
    image.setDotsPerMeterY(2835);
    return image;
  }();
  QFont font;
};

TEST_F(PdfTextTest, WrapsAtWordsLineFeedsAndInsideWordsTooLongForTheWidth) {
  const double line = heightOf(QStringLiteral("One"), 500);
  EXPECT_GT(line, 12);
  EXPECT_LT(line, 18);
  EXPECT_DOUBLE_EQ(heightOf(QString(), 500), line);
  EXPECT_DOUBLE_EQ(heightOf(QStringLiteral("Medicine\nB-1"), 500), 2 * line);
  EXPECT_DOUBLE_EQ(heightOf(QStringLiteral("one two three four"), 40), 4 * line);
  EXPECT_GE(heightOf(QStringLiteral("NPR9,000,000,000,000,000.00"), 40), 3 * line);
}

TEST_F(PdfTextTest, TheNaturalWidthIsTheWidestLine) {
  const PdfText wide(QStringLiteral("a\nmuch wider line"), font, 500, Qt::AlignLeft, &device);
  EXPECT_NEAR(wide.naturalWidth(), pdfTextWidth(QStringLiteral("much wider line"), font, &device), 0.01);
  EXPECT_LT(pdfTextWidth(QStringLiteral("a"), font, &device), wide.naturalWidth());
}

}  // namespace
}  // namespace carvelo
