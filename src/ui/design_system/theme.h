#pragma once

#include <QFont>
#include <QPalette>
#include <QString>

class QWidget;

namespace carvelo {

// The application theme: colours, the one font family and the looks of the
// standard controls that every screen relies on.
struct CarveloTheme {
  QPalette palette;
  QFont font;
  QString styleSheet;
  int toolTipWakeUpDelayMs = 400;
};

CarveloTheme buildCarveloTheme();

// Puts the theme on `root` and everything below it; the tool-tip delay is
// the application's, so it is set there.
void applyCarveloTheme(QWidget* root, const CarveloTheme& theme);

}  // namespace carvelo
