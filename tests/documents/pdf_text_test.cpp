/*
 * Checks how PDF text is wrapped, measured and shortened, using real font metrics on a small
 * in-memory image instead of a PDF. The fixture supplies the font and the device, and the tests
 * compare heights, widths and line counts with each other, so few depend on exact glyph sizes.
 */
#include "documents/pdf_text.h"

#include "documents/pdf_font.h"
#include "documents/pdf_test_support.h"

#include <QImage>

#include <gtest/gtest.h>

namespace carvelo {
namespace pdf_text_test {

class PdfTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before the font is made, since Qt's font handling needs a GUI application; the
    // image member, built before SetUp runs, does not.
    testing::ensureGuiApplication();
    font = pdfFont(testing::invoiceFontBytes(), 12);
  }

  double heightOf(const QString& text, double width) {
    return PdfText(text, font, width, Qt::AlignLeft, &device).height();
  }

  // 72 dots per inch: one unit is one point, as on the PDF writer.
  QImage device = [] {
    QImage image(10, 10, QImage::Format_ARGB32);
    // 2835 dots per metre × 0.0254 is about 72 dots per inch.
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
  // Empty text still takes up one line.
  EXPECT_DOUBLE_EQ(heightOf(QString(), 500), line);
  EXPECT_DOUBLE_EQ(heightOf(QStringLiteral("Medicine\nB-1"), 500), 2 * line);
  EXPECT_DOUBLE_EQ(heightOf(QStringLiteral("one two three four"), 40), 4 * line);
  // There is no space to break at, so the string must split inside itself; only a minimum is
  // checked, as the exact count depends on glyph widths.
  EXPECT_GE(heightOf(QStringLiteral("NPR9,000,000,000,000,000.00"), 40), 3 * line);
}

TEST_F(PdfTextTest, TheNaturalWidthIsTheWidestLine) {
  const PdfText wide(QStringLiteral("a\nmuch wider line"), font, 500, Qt::AlignLeft, &device);
  EXPECT_NEAR(wide.naturalWidth(), pdfTextWidth(QStringLiteral("much wider line"), font, &device), 0.01);
  EXPECT_LT(pdfTextWidth(QStringLiteral("a"), font, &device), wide.naturalWidth());
}

TEST_F(PdfTextTest, TextWithinLinesIsKeptWholeOrCutWithAnEllipsisOnItsLastLine) {
  const QString ellipsis(QChar(0x2026));
  const QString words = QStringLiteral("alpha beta gamma delta epsilon zeta eta theta iota kappa");
  struct Case {
    const char* name;
    QString text;
    // 0 means no limit.
    int lines;
    bool whole;
  };
  const Case cases[] = {
      {"a text that fits", QStringLiteral("Lakeside Road, Pokhara"), 2, true},
      {"a text of exactly its lines", QStringLiteral("one\ntwo"), 2, true},
      {"no bound", words.repeated(20), 0, true},
      {"words past the lines", words.repeated(20), 3, false},
      {"one endless word", QString(1000, QLatin1Char('7')), 1, false},
      {"a paragraph past the lines", QStringLiteral("one\n") + words.repeated(20), 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString cut = pdfTextWithin(c.text, font, 200, c.lines, &device);
    if (c.whole) {
      EXPECT_EQ(cut, c.text);
      continue;
    }
    EXPECT_TRUE(cut.endsWith(ellipsis)) << qPrintable(cut);
    // Drops the ellipsis and compares only the first line, because later line feeds may have
    // become spaces in the cut text.
    EXPECT_TRUE(c.text.startsWith(cut.left(cut.size() - 1).section(QLatin1Char('\n'), 0, 0)));
    EXPECT_EQ(PdfText(cut, font, 200, Qt::AlignLeft, &device).lineCount(), c.lines) << qPrintable(cut);
  }
  // The lines before the last stay as they were; short lines past it run on
  // in the last one.
  EXPECT_EQ(pdfTextWithin(QStringLiteral("one\ntwo\nthree\nfour"), font, 200, 2, &device),
            QStringLiteral("one\ntwo three four"));
}

}  // namespace pdf_text_test
}  // namespace carvelo
