#include "ui/design_system/divider_line.h"

#include <QFrame>
#include <QPalette>

namespace carvelo {

QFrame* dividerLine(QRgb color) {
  auto* line = new QFrame;
  line->setFixedHeight(1);
  // Filled from the palette, so the line keeps its colour with or without
  // the theme's style sheet.
  line->setAutoFillBackground(true);
  QPalette palette = line->palette();
  palette.setColor(QPalette::Window, QColor::fromRgba(color));
  line->setPalette(palette);
  return line;
}

}  // namespace carvelo
