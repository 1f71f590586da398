/*
 * Checks that a subheading keeps its proportion to the application font, whichever unit that font
 * is sized in. Each case sets the application font, builds a label and compares sizes, while a
 * message handler gathers Qt's warnings about point sizes. Font and handler belong to the whole
 * process, so both are put back before the end.
 */
#include "ui/design_system/text_labels.h"

#include "design_test_support.h"
#include "ui/design_system/typography.h"

#include <QApplication>
#include <QFontInfo>

#include <gtest/gtest.h>

#include <memory>

namespace carvelo {
namespace text_labels_test {

// A message handler is a plain function and can capture nothing, so it reaches the test's list
// through this pointer. Null means that nothing is gathered.
QStringList* fontWarnings = nullptr;

void keepFontWarnings(QtMsgType, const QMessageLogContext&, const QString& message) {
  if (fontWarnings && message.contains(QStringLiteral("setPointSize"))) fontWarnings->append(message);
}

TEST(TextLabelsTest, ASubheadingIsLargerThanTheBodyFontWhetherSizedInPixelsOrPoints) {
  testing::ensureApplication();
  QFont points(QString::fromLatin1(kCarveloFontFamily));
  points.setPointSizeF(10.5);
  struct Case {
    const char* name;
    QFont body;
    int pixels;     // the heading's size when the body is given in pixels
    double points;  // else its size in points
  };
  // A QFont reports -1 in the unit it was not sized in. The factor 1.15 gives 16.1 for 14 pixels
  // and 24.15 for 21, hence 16 and 24.
  const Case cases[] = {{"the theme's pixel font", carveloFont(14), 16, -1},
                        {"a larger text scale", carveloFont(14, 400, 1.5), 24, -1},
                        {"a point font", points, -1, 10.5 * 1.15}};
  const QFont before = QApplication::font();
  QStringList warnings;
  fontWarnings = &warnings;
  const QtMessageHandler previous = qInstallMessageHandler(keepFontWarnings);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QApplication::setFont(c.body);
    std::unique_ptr<QLabel> heading(subheadingLabel(QStringLiteral("Sale Summary")));
    // QFontInfo gives pixels for both kinds of font, so one comparison serves all cases.
    EXPECT_GT(QFontInfo(heading->font()).pixelSize(), QFontInfo(c.body).pixelSize());
    EXPECT_LT(QFontInfo(heading->font()).pixelSize(), QFontInfo(c.body).pixelSize() * 1.3);
    EXPECT_EQ(heading->font().weight(), QFont::DemiBold);
    EXPECT_EQ(heading->font().pixelSize(), c.pixels);
    EXPECT_DOUBLE_EQ(heading->font().pointSizeF(), c.points);
  }
  qInstallMessageHandler(previous);
  fontWarnings = nullptr;
  QApplication::setFont(before);
  EXPECT_TRUE(warnings.isEmpty()) << qPrintable(warnings.join(QLatin1Char('\n')));
}

}  // namespace text_labels_test
}  // namespace carvelo
