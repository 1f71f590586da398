/*
 * Turns sizes and weights from the design into Qt fonts and puts them, with a colour, on widgets.
 * A role yields a style in unscaled values; the text scale enters only when the font is built, on
 * size and letter spacing alike. Fields that a role does not set keep the defaults of TextStyle.
 */
#include "ui/design_system/typography.h"

#include "ui/design_system/colors.h"

#include <QPalette>
#include <QWidget>

#include <cmath>

namespace carvelo {

QFont::Weight fontWeight(int designWeight) {
  // Weights between steps fall to the lower one: 650 gives DemiBold and 450 gives Normal.
  if (designWeight >= 700) return QFont::Bold;
  if (designWeight >= 600) return QFont::DemiBold;
  if (designWeight >= 500) return QFont::Medium;
  return QFont::Normal;
}

QFont carveloFont(double size, int designWeight, double textScale) {
  QFont font(QString::fromLatin1(kCarveloFontFamily));
  // Size 14 at scale 1.25 is 17.5 and rounds to 18. Qt refuses a pixel size of 0 or less, hence
  // the floor of 1.
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(size * textScale))));
  font.setWeight(fontWeight(designWeight));
  return font;
}

QFont TextStyle::font(double textScale) const {
  QFont result = carveloFont(size, weight, textScale);
  // Spacing is in pixels, so it has to grow with the text: -0.56 at scale 1.5 becomes -0.84.
  if (letterSpacing != 0) result.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing * textScale);
  // Tabular figures need font features, which this Qt version cannot select;
  // Inter's default figures are used instead.
  return result;
}

TextStyle textStyle(TextRole role) {
  const QColor ink = QColor::fromRgba(colors::ink);
  switch (role) {
    case TextRole::bodyMedium:
      return {.size = 14, .lineHeight = 1.45, .tabularFigures = true, .color = ink};
    case TextRole::bodySmall:
      return {.size = 12, .lineHeight = 1.4, .color = QColor::fromRgba(colors::muted)};
    case TextRole::headlineLarge:
      return {.size = 28, .weight = 700, .letterSpacing = -0.56, .color = ink};
    case TextRole::headlineMedium:
      return {.size = 24, .weight = 700, .letterSpacing = -0.48, .color = ink};
    case TextRole::headlineSmall:
      return {.size = 22, .weight = 700, .tabularFigures = true, .color = ink};
    case TextRole::titleLarge:
      return {.size = 20, .weight = 700, .color = ink};
    case TextRole::titleMedium:
      return {.size = 16, .weight = 600, .color = ink};
  }
  return {.color = ink};
}

void applyTextStyle(QWidget* widget, const TextStyle& style, double textScale) {
  widget->setFont(style.font(textScale));
  setTextColor(widget, style.color);
}

void setTextColor(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  // Labels draw with WindowText and input fields with Text, so both are set; the other colours
  // stay as the widget had them.
  palette.setColor(QPalette::WindowText, color);
  palette.setColor(QPalette::Text, color);
  widget->setPalette(palette);
}

}  // namespace carvelo
