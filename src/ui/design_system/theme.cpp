/*
 * Builds the look as data, a palette, a font and one style sheet joined from parts for each kind
 * of control, and then puts it in force. Applying sets the same values on the root and on the
 * application, then installs the input helpers and a proxy style for the few things that a style
 * sheet does not answer. The sheet tells kinds of buttons apart by their buttonKind property and
 * marks faulty fields by their invalid property. Qt reads such properties when it polishes a
 * widget, so one changed later shows only after the widget is polished again.
 */
#include "ui/design_system/theme.h"

#include "ui/design_system/button_styles.h"
#include "ui/design_system/colors.h"
#include "ui/design_system/enter_key.h"
#include "ui/design_system/focus_ring.h"
#include "ui/design_system/style_roles.h"
#include "ui/design_system/typography.h"
#include "ui/design_system/wheel_guard.h"

#include <QApplication>
#include <QProxyStyle>
#include <QWidget>

namespace carvelo {
namespace {

// Answers the theme's tool-tip delay over whatever style is in use.
class ToolTipDelayStyle : public QProxyStyle {
 public:
  explicit ToolTipDelayStyle(int delayMs) : delayMs_(delayMs) {}
  int delayMs() const { return delayMs_; }

  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* data) const override {
    // The hint is in milliseconds. Hints not named here go on to the base style, as do the other
    // elements and metrics below.
    if (hint == SH_ToolTip_WakeUpDelay) return delayMs_;
    // Dialog buttons are words; the platform's glyphs beside them clash with the line icons.
    if (hint == SH_DialogButtonBox_ButtonsHaveIcons) return 0;
    return QProxyStyle::styleHint(hint, option, widget, data);
  }

  // The focus ring shows the keyboard's place; the platform's dotted
  // rectangle inside a control would be a second one.
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    // Returning without drawing is what removes the rectangle.
    if (element == PE_FrameFocusRect) return;
    QProxyStyle::drawPrimitive(element, option, painter, widget);
  }

  // Room for the keyboard focus ring around a control.
  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    if (metric == PM_FocusFrameHMargin || metric == PM_FocusFrameVMargin) return 3;
    return QProxyStyle::pixelMetric(metric, option, widget);
  }

 private:
  int delayMs_;
};

// A colour set without a group goes to the active, inactive and disabled groups alike. The three
// disabled colours therefore have to come last, or the general ones would overwrite them.
QPalette buildPalette() {
  QPalette palette;
  const QColor ink = QColor::fromRgba(colors::ink);
  palette.setColor(QPalette::Window, QColor::fromRgba(colors::pageBackground));
  palette.setColor(QPalette::WindowText, ink);
  palette.setColor(QPalette::Base, Qt::white);
  palette.setColor(QPalette::AlternateBase, QColor::fromRgba(colors::tableHeading));
  palette.setColor(QPalette::Text, ink);
  palette.setColor(QPalette::Button, Qt::white);
  palette.setColor(QPalette::ButtonText, QColor::fromRgba(colors::secondary));
  palette.setColor(QPalette::Highlight, QColor::fromRgba(colors::secondary));
  palette.setColor(QPalette::HighlightedText, Qt::white);
  palette.setColor(QPalette::PlaceholderText, QColor::fromRgba(colors::muted));
  // Tool tips are light on dark, the reverse of the page; the QToolTip rule in the style sheet
  // uses the same pair.
  palette.setColor(QPalette::ToolTipBase, ink);
  palette.setColor(QPalette::ToolTipText, Qt::white);
  palette.setColor(QPalette::Link, QColor::fromRgba(colors::secondary));
  palette.setColor(QPalette::Mid, QColor::fromRgba(colors::divider));
  palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor::fromRgba(colors::disabledForeground));
  palette.setColor(QPalette::Disabled, QPalette::Text, QColor::fromRgba(colors::disabledForeground));
  palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor::fromRgba(colors::disabledForeground));
  return palette;
}

// The property selector is more specific than a plain QPushButton rule, so it wins for these
// buttons. At least 38 pixels high: 20 of content, twice 8 of padding and twice 1 of border. The
// filled look needs a checkable button, since :checked matches no other.
QString segmentedButtonSheet() {
  return QStringLiteral(
             "QPushButton[buttonKind=\"segment\"] { font-size: 12px; font-weight: 600; "
             "background-color: %1; color: %2; border: 1px solid %3; border-radius: 8px; "
             "padding: 8px 12px; min-height: 20px; min-width: 0; }\n"
             "QPushButton[buttonKind=\"segment\"]:checked { background-color: %4; color: white; }\n")
      .arg(colorHex(colors::pageBackground), colorHex(colors::primary), colorHex(colors::divider),
           colorHex(colors::secondary));
}

// Lower than a segment: 20 of content, twice 6 of padding and twice 1 of border make 34 pixels.
// The checked rule changes only weight and colours, so the border and padding come from the first
// rule.
QString chipSheet() {
  return QStringLiteral(
             "QPushButton[buttonKind=\"chip\"] { font-size: 13px; font-weight: 500; color: %1; "
             "background-color: white; border: 1px solid %2; border-radius: 8px; padding: 6px 12px; min-height: 20px; "
             "min-width: 0; }\n"
             "QPushButton[buttonKind=\"chip\"]:checked { font-weight: 600; color: %3; "
             "background-color: %4; }\n")
      .arg(colorHex(colors::ink), colorHex(colors::divider), colorHex(colors::secondary), colorHex(colors::container));
}

// With 24 of content and 8 of padding on each side, a button is at least 40 pixels square. There
// is no border to add to that.
QString iconButtonSheet() {
  return QStringLiteral(
             "QToolButton { font-size: 13px; font-weight: 600; padding: 8px; min-width: 24px; "
             "min-height: 24px; border: none; border-radius: 8px; background: transparent; }\n"
             "QToolButton:disabled { color: %1; }\n")
      .arg(colorHex(colors::disabledForeground));
}

// Border and padding add up to the same with and without focus, 1 + 9 = 2 + 8 above and below and
// 1 + 11 = 2 + 10 at the sides, so the text does not jump. A faulty field with focus matches the
// plain :focus rule too and takes its padding from there; its own rule, being more specific, only
// changes the border's colour. A change to one border width needs the matching change in the
// padding.
QString inputSheet() {
  // A 2-pixel focus border takes one pixel more of the padding.
  return QStringLiteral(
             "QLineEdit, QPlainTextEdit, QTextEdit, QComboBox, QSpinBox, QDateEdit { "
             "background-color: white; border: 1px solid %1; border-radius: 8px; "
             "padding: 9px 11px; color: %2; }\n"
             "QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QComboBox:focus, "
             "QSpinBox:focus, QDateEdit:focus { border: 2px solid %3; padding: 8px 10px; }\n"
             "QLineEdit[invalid=\"true\"], QPlainTextEdit[invalid=\"true\"], QTextEdit[invalid=\"true\"], "
             "QComboBox[invalid=\"true\"], QSpinBox[invalid=\"true\"], QDateEdit[invalid=\"true\"] { "
             "border: 1px solid %5; }\n"
             "QLineEdit[invalid=\"true\"]:focus, QPlainTextEdit[invalid=\"true\"]:focus, "
             "QTextEdit[invalid=\"true\"]:focus, QComboBox[invalid=\"true\"]:focus, QSpinBox[invalid=\"true\"]:focus, "
             "QDateEdit[invalid=\"true\"]:focus { border: 2px solid %5; }\n"
             // A plain list below the box shows every entry; the menu-like
             // pop-up over the box cut the last one off behind a scroller.
             "QComboBox { combobox-popup: 0; }\n"
             // A password shows bullets, whatever the platform's mask.
             "QLineEdit { lineedit-password-character: 8226; }\n"
             "QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right; "
             "width: 28px; border: none; }\n"
             "QComboBox::down-arrow { image: url(:/carvelo/images/chevron-down.png); width: 12px; height: 12px; }\n"
             "QComboBox QAbstractItemView { background-color: white; border: 1px solid %1; outline: 0; "
             "padding: 4px; selection-background-color: %4; selection-color: %2; }\n"
             "QComboBox QAbstractItemView::item { min-height: 32px; padding: 0 8px; border-radius: 6px; }\n")
      .arg(colorHex(colors::divider), colorHex(colors::ink), colorHex(colors::secondary), colorHex(colors::container),
           colorHex(colors::error));
}

// These rules reach Qt's own table views. TableGrid paints itself and takes the same heading and
// divider colours straight from the colour constants, so a new colour here has to be made there as
// well.
QString tableSheet() {
  return QStringLiteral(
             "QTableView { font-size: 13px; color: %1; gridline-color: %2; background-color: white; }\n"
             "QHeaderView::section { background-color: %3; color: %4; font-size: 12px; "
             "font-weight: 600; border: none; border-bottom: 1px solid %2; padding: 0 12px; }\n")
      .arg(colorHex(colors::ink), colorHex(colors::divider), colorHex(colors::tableHeading), colorHex(colors::muted));
}

}  // namespace

CarveloTheme buildCarveloTheme() {
  CarveloTheme theme;
  theme.palette = buildPalette();
  theme.font = textStyle(TextRole::bodyMedium).font();
  const QColor accent = QColor::fromRgba(kDefaultButtonAccent);
  // The first rule covers every push button, and those with a buttonKind override it for their
  // kind; a button without the property keeps the first look. Each part arrives with its colours
  // filled in, and the last arg() applies to the tool-tip text alone, since it binds before the
  // plus signs.
  theme.styleSheet =
      carveloButtonStyle(accent, true).styleSheet(QStringLiteral("QPushButton")) +
      carveloButtonStyle(accent, false, true).styleSheet(QStringLiteral("QPushButton[buttonKind=\"outlined\"]")) +
      carveloButtonStyle(accent).styleSheet(QStringLiteral("QPushButton[buttonKind=\"text\"]")) +
      segmentedButtonSheet() + chipSheet() + iconButtonSheet() + inputSheet() + tableSheet() +
      QStringLiteral(
          "QToolTip { color: white; background-color: %1; border: none; "
          "padding: 4px 8px; }\n")
          .arg(colorHex(colors::ink));
  return theme;
}

void applyCarveloTheme(QWidget* root, const CarveloTheme& theme) {
  root->setPalette(theme.palette);
  root->setFont(theme.font);
  // A plain widget does not paint its own background by default; this fills the root with the
  // palette's Window colour.
  root->setAutoFillBackground(true);
  root->setStyleSheet(theme.styleSheet);
  WheelGuard::install();
  FocusRing::install();
  EnterKey::install();
  // Dialogs, menus and message boxes are windows of their own: they take the
  // application's font, colours and style sheet, not the root's.
  if (qApp) {
    QApplication::setFont(theme.font);
    QApplication::setPalette(theme.palette);
    qApp->setStyleSheet(theme.styleSheet);
  }
  if (qApp && !dynamic_cast<ToolTipDelayStyle*>(QApplication::style())) {
    // The application takes ownership of the style. The delay is copied into it, so changing the
    // theme's value afterwards has no effect on this style.
    QApplication::setStyle(new ToolTipDelayStyle(theme.toolTipWakeUpDelayMs));
  }
}

}  // namespace carvelo
