/*
 * Paints a faint accent square and lets QLabel draw the centred icon over it.
 */
#include "ui/design_system/icon_tile.h"

#include "ui/design_system/colors.h"

#include <QPainter>

namespace carvelo {

IconTile::IconTile(const QIcon& icon, const QColor& accent, QWidget* parent) : QLabel(parent), accent_(accent) {
  setFixedSize(kSize, kSize);
  setAlignment(Qt::AlignCenter);
  setPixmap(icon.pixmap(22, 22));
}

void IconTile::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(withOpacity(accent_, 0.08));
  painter.drawRoundedRect(rect(), 8, 8);
  // End this painter before QLabel paints: a widget takes one active painter at a time.
  painter.end();
  QLabel::paintEvent(event);
}

}  // namespace carvelo
