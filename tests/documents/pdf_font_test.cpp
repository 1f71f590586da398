/*
 * Checks that pdfFont turns raw font bytes into a usable QFont at a fractional size, registers the
 * same bytes once, and refuses bytes that hold no font.
 */
#include "documents/pdf_font.h"

#include "core/support/errors.h"
#include "documents/pdf_test_support.h"

#include <QFontDatabase>
#include <QFontInfo>

#include <gtest/gtest.h>

namespace carvelo {
namespace pdf_font_test {

TEST(PdfFont, GivesTheFamilyOfTheBytesAtTheAskedSizeWithoutLatinShaping) {
  testing::ensureGuiApplication();
  const QByteArray bytes = testing::invoiceFontBytes();
  const QFont font = pdfFont(bytes, 9.5);
  EXPECT_EQ(QFontInfo(font).family(), "Inter");
  EXPECT_DOUBLE_EQ(font.pointSizeF(), 9.5);
  EXPECT_TRUE(font.styleStrategy() & QFont::PreferNoShaping);
  // The same file is registered once, however often it is asked for.
  const int families = QFontDatabase::families().count(QStringLiteral("Inter"));
  // Called only for its effect on the font database; a new size must not add a second Inter.
  pdfFont(bytes, 12);
  EXPECT_EQ(QFontDatabase::families().count(QStringLiteral("Inter")), families);
}

TEST(PdfFont, RefusesBytesThatHoldNoFont) {
  testing::ensureGuiApplication();
  // Empty input and readable bytes of another kind must fail alike, with the same StateError text.
  for (const QByteArray& bytes : {QByteArray(), QByteArray("%PDF-1.4 not a font")}) {
    try {
      pdfFont(bytes, 12);
      ADD_FAILURE() << "accepted";
    } catch (const StateError& error) {
      EXPECT_EQ(error.message(), kPdfFontUnreadableText);
    }
  }
}

}  // namespace pdf_font_test
}  // namespace carvelo
