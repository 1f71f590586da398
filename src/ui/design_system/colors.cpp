/*
 * Turns palette entries into the colours and names that painters and style sheets take.
 */
#include "ui/design_system/colors.h"

namespace carvelo {

QColor statusToneColor(StatusTone tone) {
  switch (tone) {
    case StatusTone::positive:
      return QColor::fromRgba(colors::positive);
    case StatusTone::warning:
      return QColor::fromRgba(colors::warning);
    case StatusTone::critical:
      return QColor::fromRgba(colors::error);
    case StatusTone::neutral:
      return QColor::fromRgba(colors::primary);
    case StatusTone::muted:
      // Leaves the switch for the final return, which also covers values outside the enum.
      break;
  }
  return QColor::fromRgba(colors::muted);
}

QColor withOpacity(QColor base, double opacity) {
  base.setAlphaF(static_cast<float>(opacity));
  return base;
}

// Alpha is dropped: 0x080B246D becomes "#0b246d".
QString colorHex(QRgb rgb) { return QColor::fromRgba(rgb).name(QColor::HexRgb); }

}  // namespace carvelo
