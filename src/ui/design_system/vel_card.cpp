#include "ui/design_system/vel_card.h"

#include "ui/design_system/colors.h"

#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>

namespace carvelo {

VelCard::VelCard(QWidget* child, QMargins padding, QWidget* parent) : QWidget(parent), child_(child) {
  auto* layout = new QVBoxLayout(this);
  // The border takes its width on top of the padding.
  layout->setContentsMargins(padding + QMargins(kBorderWidth, kBorderWidth, kBorderWidth, kBorderWidth));
  layout->setSpacing(0);
  if (child_) layout->addWidget(child_);
  // A resize would otherwise repaint the whole card and everything in it;
  // kept, the contents stay and only the border band is painted anew.
  setAttribute(Qt::WA_StaticContents);
  // A plain box of parts paints nothing of its own and may keep them too.
  if (child_ && child_->metaObject() == &QWidget::staticMetaObject) child_->setAttribute(Qt::WA_StaticContents);
}

void VelCard::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const QSize before = event->oldSize();
  if (!before.isValid() || before.width() != width()) {
    update();
    return;
  }
  // The rounded band along the bottom edge, where it was and where it is.
  const int band = kCornerRadius + 2;
  const int top = std::min(before.height(), height()) - band;
  update(QRect(0, top, width(), std::abs(height() - before.height()) + band));
}

void VelCard::paintEvent(QPaintEvent* event) { paintCardBox(this, rect(), kCornerRadius, event->rect()); }

void paintCardBox(QWidget* widget, const QRect& rect, int cornerRadius, const QRect& exposed) {
  QPainter painter(widget);
  // Well inside the border the box is plain white, filled as such: only the
  // band along the border is rasterised as a rounded box, and a paint of a
  // part inside (a table's rows, a running bar) rasterises nothing.
  const int edge = cornerRadius + 2;
  const QRect plain = rect.adjusted(edge, edge, -edge, -edge).intersected(exposed);
  if (!plain.isEmpty()) painter.fillRect(plain, Qt::white);
  if (plain == exposed) return;
  painter.setClipRegion(QRegion(exposed).subtracted(QRegion(plain)));
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);
  // A widget cannot paint beyond its own rectangle, so the shadow (0 x 1,
  // blur 3) is hinted by one faint line under the box.
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor::fromRgba(colors::cardShadow));
  painter.drawRoundedRect(box.translated(0, 1), cornerRadius, cornerRadius);
  painter.setBrush(Qt::white);
  painter.setPen(QPen(QColor::fromRgba(colors::divider), 1));
  painter.drawRoundedRect(box.adjusted(0, 0, 0, -1), cornerRadius, cornerRadius);
}

}  // namespace carvelo
