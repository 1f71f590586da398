#pragma once

#include "ui/design_system/colors.h"

#include <QColor>

class QFrame;

namespace carvelo {

// The 1 px rule between parts of a card, a panel or a list; the dark
// navigation surfaces pass their own colour.
QFrame* dividerLine(QRgb color = colors::divider);

}  // namespace carvelo
