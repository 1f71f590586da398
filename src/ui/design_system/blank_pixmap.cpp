/*
 * Creates transparent pixmaps sized for the display's pixel ratio.
 */
#include "ui/design_system/blank_pixmap.h"

#include <QGuiApplication>
#include <QSize>

namespace carvelo {

QPixmap blankPixmap(int side) {
  const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
  // Side 16 at ratio 1.5 allocates 24 by 24 device pixels.
  QPixmap pixmap(QSize(side, side) * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  return pixmap;
}

}  // namespace carvelo
