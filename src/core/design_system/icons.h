#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace carvelo {

// The few glyphs of the shared components, drawn in code so the look does
// not depend on the desktop's icon theme.
enum class Glyph { info, search, calendar, cloudOff };

QPixmap glyphPixmap(Glyph glyph, int size, const QColor& color);
QIcon glyphIcon(Glyph glyph, int size, const QColor& color);

}  // namespace carvelo
