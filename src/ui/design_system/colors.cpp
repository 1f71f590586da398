#include "ui/design_system/colors.h"

namespace carvelo {

QColor statusToneColor(StatusTone tone) {
  switch (tone) {
    case StatusTone::positive: return QColor::fromRgba(0xFF16845A);
    case StatusTone::warning: return QColor::fromRgba(0xFFC47A16);
    case StatusTone::critical: return QColor::fromRgba(0xFFC9454B);
    case StatusTone::neutral: return QColor::fromRgba(0xFF0B246D);
    case StatusTone::muted: return QColor::fromRgba(0xFF596C88);
  }
  return QColor::fromRgba(colors::muted);
}

QColor withOpacity(QColor base, double opacity) {
  base.setAlphaF(static_cast<float>(opacity));
  return base;
}

QString colorHex(QRgb rgb) { return QColor::fromRgba(rgb).name(QColor::HexRgb); }

}  // namespace carvelo
