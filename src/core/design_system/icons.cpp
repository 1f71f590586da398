/*
 * Draws small line icons in code, at a requested logical size and the application's pixel ratio.
 * glyphIcon asks glyphPixmap for a normal and a disabled rendering, and glyphPixmap scales its
 * painter so that drawGlyph can work in fixed grid units.
 */
#include "core/design_system/icons.h"

#include "core/design_system/colors.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

namespace carvelo {
namespace {

// Glyphs are drawn on a 24-unit grid.
void drawGlyph(QPainter& p, Glyph glyph, const QColor& color) {
  QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  switch (glyph) {
    case Glyph::info:
      p.drawEllipse(QPointF(12, 12), 9, 9);
      p.drawLine(QPointF(12, 11), QPointF(12, 16.5));
      // The dot is filled without an outline; the 2-unit pen would grow its radius from 1.3 to
      // 2.3.
      p.setPen(Qt::NoPen);
      p.setBrush(color);
      p.drawEllipse(QPointF(12, 7.8), 1.3, 1.3);
      break;
    case Glyph::search:
      p.drawEllipse(QPointF(10.5, 10.5), 6, 6);
      p.drawLine(QPointF(15, 15), QPointF(20, 20));
      break;
    case Glyph::calendar:
      p.drawRoundedRect(QRectF(4, 5.5, 16, 14.5), 2, 2);
      p.drawLine(QPointF(4, 10), QPointF(20, 10));
      p.drawLine(QPointF(8.5, 3.5), QPointF(8.5, 7));
      p.drawLine(QPointF(15.5, 3.5), QPointF(15.5, 7));
      break;
    case Glyph::cloudOff: {
      QPainterPath cloud;
      cloud.moveTo(7, 18.5);
      // Angles start at three o'clock and a negative sweep runs clockwise, so this lobe goes from
      // its bottom over the left side to its top.
      cloud.arcTo(QRectF(2.5, 10, 9, 9), 270, -180);
      cloud.arcTo(QRectF(6.5, 5, 11, 11), 160, -150);
      cloud.arcTo(QRectF(14, 10.5, 8, 8), 90, -180);
      cloud.closeSubpath();
      p.drawPath(cloud);
      p.drawLine(QPointF(3.5, 3.5), QPointF(20.5, 20.5));
      break;
    }
  }
}

}  // namespace

QPixmap glyphPixmap(Glyph glyph, int size, const QColor& color) {
  const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
  // Size 24 at ratio 2 allocates 48 by 48 device pixels, still painted as 24 logical units.
  QPixmap pixmap(QSize(size, size) * ratio);
  pixmap.setDevicePixelRatio(ratio);
  // A new pixmap's content is undefined until filled.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(size / 24.0, size / 24.0);
  drawGlyph(painter, glyph, color);
  return pixmap;
}

QIcon glyphIcon(Glyph glyph, int size, const QColor& color) {
  QIcon icon(glyphPixmap(glyph, size, color));
  icon.addPixmap(glyphPixmap(glyph, size, QColor::fromRgba(colors::disabledForeground)), QIcon::Disabled);
  return icon;
}

}  // namespace carvelo
