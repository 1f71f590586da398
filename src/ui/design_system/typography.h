#pragma once

#include <QColor>
#include <QFont>

class QWidget;

namespace carvelo {

// The one font family of the whole theme (the bundled application asset).
inline constexpr const char* kCarveloFontFamily = "Inter";

// Weights as the design names them (400 normal ... 700 bold).
QFont::Weight fontWeight(int designWeight);

// A font of the theme's family; sizes are logical pixels multiplied by the
// text scale of the surroundings.
QFont carveloFont(double size, int designWeight = 400, double textScale = 1.0);

// The text styles the theme replaces; the others keep the toolkit default.
enum class TextRole {
  bodyMedium,
  bodySmall,
  headlineLarge,
  headlineMedium,
  headlineSmall,
  titleLarge,
  titleMedium,
};

struct TextStyle {
  double size = 14;
  int weight = 400;
  double letterSpacing = 0;
  // Line height as a multiple of the size; 0 keeps the font's own.
  double lineHeight = 0;
  bool tabularFigures = false;
  QColor color;

  QFont font(double textScale = 1.0) const;
};

TextStyle textStyle(TextRole role);

// Sets the font and the text colour of a label-like widget.
void applyTextStyle(QWidget* widget, const TextStyle& style, double textScale = 1.0);
// Sets only the text colour of a label-like widget.
void setTextColor(QWidget* widget, const QColor& color);

}  // namespace carvelo
