#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

namespace carvelo {

// The frames' icons by Material icon name ("dashboard_outlined", "menu",
// "notifications_none", ...), drawn in code as simple line glyphs so the
// look does not depend on the desktop's icon theme. An unknown name gets a
// plain rounded square.
QIcon shellIcon(const QString& name, int size, const QColor& color);

}  // namespace carvelo
