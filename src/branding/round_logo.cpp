/*
 * Paints a circle of diameter side at the pixmap's top left, from the logo or, when that is null,
 * in the standIn colour.
 */
#include "branding/round_logo.h"

#include <QPainter>
#include <QPainterPath>

namespace carvelo {

void paintRoundLogo(QPixmap& onto, int side, const QPixmap& logo, const QColor& standIn) {
  QPainter painter(&onto);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  QPainterPath circle;
  circle.addEllipse(QRectF(0, 0, side, side));
  painter.setClipPath(circle);
  if (logo.isNull()) {
    painter.fillPath(circle, standIn);
  } else {
    // The whole logo is scaled to the square, so one that is not square gets stretched.
    painter.drawPixmap(QRectF(0, 0, side, side), logo, QRectF(logo.rect()));
  }
}

}  // namespace carvelo
