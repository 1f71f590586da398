/*
 * Checks how notice text is cut to a number of lines, how the strip's colour and icon follow its
 * first argument, and how its height follows the lines shown. elideToLines is tried by itself
 * first, then the text widget, then the whole strip inside a layout. Expected widths and heights
 * are taken from font metrics, since fonts differ between machines.
 */
#include "ui/app/status_strip.h"

#include "ui/design_system/design_test_support.h"

#include <QFontMetrics>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace carvelo {
namespace status_strip_test {

struct StatusStripTest : ::testing::Test {
  void SetUp() override { testing::ensureApplication(); }
  QFont font{QStringLiteral("Sans"), 12};
};

TEST_F(StatusStripTest, ShortTextIsOneWholeLine) {
  EXPECT_EQ(elideToLines("Read only", font, 400, 2), QStringList{"Read only"});
  // Empty text gives no lines at all, not one empty line.
  EXPECT_TRUE(elideToLines("", font, 400, 2).isEmpty());
}

TEST_F(StatusStripTest, LongTextStopsAfterTwoLinesWithAnEllipsis) {
  const QString text = QString("word ").repeated(80).trimmed();
  const int width = 200;
  const QStringList lines = elideToLines(text, font, width, 2);
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines[1].endsWith(QChar(0x2026))) << lines[1].toStdString();
  const QFontMetrics metrics(font);
  // The ellipsis counts towards the width, so the cut line must fit as well.
  for (const QString& line : lines) EXPECT_LE(metrics.horizontalAdvance(line), width);
}

TEST_F(StatusStripTest, TwoLinesThatFitKeepNoEllipsis) {
  const QString text = QString("word ").repeated(8).trimmed();
  // Room for five words with their spaces: the first line takes five of the eight words, the
  // second the other three, and nothing is cut.
  const int width = QFontMetrics(font).horizontalAdvance(QString("word ").repeated(5));
  const QStringList lines = elideToLines(text, font, width, 2);
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines.join(' '), text);
}

TEST_F(StatusStripTest, ReadOnlyIsAmberWithoutIcon) {
  StatusStrip strip(false, "notice");
  EXPECT_EQ(strip.objectName(), "workspace-status-strip");
  EXPECT_EQ(strip.palette().color(QPalette::Window).rgba(), 0xFFFFE7B0u);
  EXPECT_EQ(strip.icon(), nullptr);
  EXPECT_EQ(strip.textWidget()->text(), "notice");
  EXPECT_EQ(strip.textWidget()->font().pixelSize(), 12);
}

TEST_F(StatusStripTest, OfflineIsGreyWithTheCloudOffMark) {
  StatusStrip strip(true, "offline");
  EXPECT_EQ(strip.palette().color(QPalette::Window).rgba(), 0xFFECEFF3u);
  ASSERT_NE(strip.icon(), nullptr);
  EXPECT_EQ(strip.icon()->size(), QSize(16, 16));
}

TEST_F(StatusStripTest, HeightFollowsTheLinesShown) {
  StatusStripText text(QString("word ").repeated(80).trimmed());
  const int line = text.fontMetrics().lineSpacing();
  // The widest case holds all 80 words on one line; at 120 pixels they would need far more than
  // two, but the height stops at two.
  EXPECT_EQ(text.heightForWidth(100000), line);
  EXPECT_EQ(text.heightForWidth(120), 2 * line);
}

TEST_F(StatusStripTest, ALongNoticeGetsItsSecondLineInsideALayout) {
  QWidget parent;
  auto* layout = new QVBoxLayout(&parent);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* strip = new StatusStrip(false, QString("word ").repeated(80).trimmed());
  layout->addWidget(strip);
  // Takes the spare height by its stretch factor, so the strip isn't pulled taller than its text
  // needs.
  layout->addWidget(new QWidget, 1);
  parent.resize(300, 400);
  parent.show();
  testing::settle();
  const int line = strip->textWidget()->fontMetrics().lineSpacing();
  EXPECT_EQ(strip->textWidget()->lines().size(), 2);
  EXPECT_GE(strip->textWidget()->height(), 2 * line);
  // The strip adds 8 pixels to its text: with a line spacing of 15 it is 38 high.
  EXPECT_EQ(strip->height(), 2 * line + 8);
}

}  // namespace status_strip_test
}  // namespace carvelo
