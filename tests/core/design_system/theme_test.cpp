/*
 * Checks the theme in two steps: the first two tests look at the values a freshly built theme
 * carries, and the last applies it to a widget and asks Qt for what took effect there and across
 * the application.
 */
#include "core/design_system/theme.h"

#include "design_test_support.h"

#include <QApplication>
#include <QStyle>
#include <QWidget>

#include <gtest/gtest.h>

namespace carvelo {
namespace {

TEST(ThemeTest, PaletteAndFontCarryTheFixedColours) {
  const CarveloTheme theme = buildCarveloTheme();
  EXPECT_EQ(theme.palette.color(QPalette::Window), QColor::fromRgba(0xFFF2F6FC));
  EXPECT_EQ(theme.palette.color(QPalette::Base), QColor(Qt::white));
  EXPECT_EQ(theme.palette.color(QPalette::WindowText), QColor::fromRgba(0xFF0D1C2E));
  EXPECT_EQ(theme.font.family(), QStringLiteral("Inter"));
  EXPECT_EQ(theme.font.pixelSize(), 14);
  EXPECT_EQ(theme.toolTipWakeUpDelayMs, 400);
}

TEST(ThemeTest, StyleSheetStylesEveryButtonKindAndInputFocus) {
  const QString sheet = buildCarveloTheme().styleSheet;
  for (const char* selector : {"QPushButton:disabled", "QPushButton[buttonKind=\"outlined\"]:disabled",
                               "QPushButton[buttonKind=\"text\"]:focus", "QPushButton[buttonKind=\"segment\"]:checked",
                               "QPushButton[buttonKind=\"chip\"]:checked", "QToolButton:disabled", "QLineEdit:focus", "QHeaderView::section"}) {
    // This looks for the selector's text only, spelled exactly as in the sheet; which rules follow
    // it is not tested.
    EXPECT_TRUE(sheet.contains(QString::fromLatin1(selector))) << selector;
  }
  EXPECT_TRUE(sheet.contains(QStringLiteral("border: 2px solid #1748ad")));
}

TEST(ThemeTest, ApplyingSetsTheToolTipDelayAndTheRootLook) {
  // Qt needs a QApplication before the first QWidget is constructed, so this call must stay first.
  testing::ensureApplication();
  QWidget root;
  applyCarveloTheme(&root, buildCarveloTheme());
  EXPECT_EQ(root.palette().color(QPalette::Window), QColor::fromRgba(0xFFF2F6FC));
  EXPECT_FALSE(root.styleSheet().isEmpty());
  EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 400);
  // A window of its own, such as a dialog, has the same font and page colour.
  QWidget dialog;
  // The dialog has no parent and was not passed to applyCarveloTheme, so it can get these values
  // only from application-wide settings.
  EXPECT_EQ(dialog.font().family(), buildCarveloTheme().font.family());
  EXPECT_EQ(dialog.palette().color(QPalette::Window), QColor::fromRgba(0xFFF2F6FC));
}

}  // namespace
}  // namespace carvelo
