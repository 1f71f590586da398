/*
 * Checks the theme first as data and then as applied to the application. The early tests read the
 * palette, font and style sheet text from buildCarveloTheme(). The later ones call
 * applyCarveloTheme() on a root widget and look at the effect on that root, on a separate window
 * and on a combo box. Applying reaches beyond the root, as the tool tip delay and the
 * application's style sheet show.
 */
#include "ui/design_system/theme.h"

#include "design_test_support.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace carvelo {
namespace theme_test {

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
  // The selectors are matched as literal text, so a change of spacing, quotes or order in the
  // sheet fails here even if Qt would read it the same.
  for (const char* selector : {"QPushButton:disabled", "QPushButton[buttonKind=\"outlined\"]:disabled",
                               "QPushButton[buttonKind=\"text\"]:focus", "QPushButton[buttonKind=\"segment\"]:checked",
                               "QPushButton[buttonKind=\"chip\"]:checked", "QToolButton:disabled", "QLineEdit:focus",
                               "QHeaderView::section"}) {
    EXPECT_TRUE(sheet.contains(QString::fromLatin1(selector))) << selector;
  }
  EXPECT_TRUE(sheet.contains(QStringLiteral("border: 2px solid #1748ad")));
}

TEST(ThemeTest, ApplyingSetsTheToolTipDelayAndTheRootLook) {
  testing::ensureApplication();
  QWidget root;
  applyCarveloTheme(&root, buildCarveloTheme());
  EXPECT_EQ(root.palette().color(QPalette::Window), QColor::fromRgba(0xFFF2F6FC));
  EXPECT_FALSE(root.styleSheet().isEmpty());
  // The delay is asked of the application's style, since tool tips take it from there and not from
  // a style sheet.
  EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 400);
  // A window of its own, such as a dialog, has the same font and page colour.
  QWidget dialog;
  EXPECT_EQ(dialog.font().family(), buildCarveloTheme().font.family());
  EXPECT_EQ(dialog.palette().color(QPalette::Window), QColor::fromRgba(0xFFF2F6FC));
  EXPECT_EQ(qApp->styleSheet(), root.styleSheet()) << "its fields and buttons look the same";
}

TEST(ThemeTest, AComboBoxDropDownShowsEveryEntryAndItsArrow) {
  testing::ensureApplication();
  QWidget root;
  applyCarveloTheme(&root, buildCarveloTheme());
  auto* layout = new QVBoxLayout(&root);
  auto* combo = new QComboBox;
  combo->addItems({QStringLiteral("Daily"), QStringLiteral("Monthly"), QStringLiteral("Yearly")});
  // With the middle entry current there are entries before and after it, so a popup placed around
  // the current entry has to show both ends.
  combo->setCurrentIndex(1);
  layout->addWidget(combo);
  root.resize(400, 200);
  root.show();
  QStyleOptionComboBox option;
  option.initFrom(combo);
  EXPECT_EQ(combo->style()->styleHint(QStyle::SH_ComboBox_Popup, &option, combo), 0) << "a list below, not a menu";
  // QPixmap reports a missing resource just by being null, and the arrow would then be absent
  // without an error.
  EXPECT_FALSE(QPixmap(QStringLiteral(":/carvelo/images/chevron-down.png")).isNull());

  combo->showPopup();
  QAbstractItemView* view = combo->view();
  // Row rectangles mean little until the popup is laid out, so the test stops here if it did not
  // open.
  ASSERT_TRUE(view->isVisible());
  for (int row = 0; row < combo->count(); ++row) {
    const QRect item = view->visualRect(view->model()->index(row, 0));
    // The viewport's rectangle must contain the whole row, so an entry that is half visible fails
    // as well.
    EXPECT_TRUE(view->viewport()->rect().contains(item)) << "entry " << row << " is cut off";
  }
  combo->hidePopup();
}

}  // namespace theme_test
}  // namespace carvelo
