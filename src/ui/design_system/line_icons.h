#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace carvelo {

// The program's icons by Material icon name ("dashboard_outlined", "search",
// "save_outlined", ...), drawn in code as line glyphs of one stroke so the
// look does not depend on the desktop's icon theme. An unknown name gets a
// plain rounded square.
QPixmap linePixmap(const QString& name, int size, const QColor& color);
// With a greyed pixmap for the disabled state.
QIcon lineIcon(const QString& name, int size, const QColor& color);
bool hasLineIcon(const QString& name);

}  // namespace carvelo
