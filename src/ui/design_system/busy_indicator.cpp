/*
 * Draws and times the sliding bar. Showing the widget starts the timer and hiding it stops it;
 * each tick moves `frame_` on and requests a repaint, and `paintEvent` works out the bar from
 * `frame_` alone, so no other animation state has to be kept in step.
 */
#include "ui/design_system/busy_indicator.h"

#include "ui/design_system/colors.h"

#include <QPainter>
#include <QTimerEvent>

namespace carvelo {

BusyIndicator::BusyIndicator(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(4);
}

QSize BusyIndicator::sizeHint() const { return {160, 4}; }

void BusyIndicator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  const QRectF track = rect();
  const qreal radius = track.height() / 2;
  painter.setBrush(QColor::fromRgba(colors::container));
  painter.drawRoundedRect(track, radius, radius);
  // A bar a third of the track long enters at the left and leaves at the right.
  const qreal length = track.width() / 3;
  // At width 160 the bar is 53.3 long: frame 0 starts at -53.3 (hidden), frame 20 at 53.3, frame
  // 39 at 154.7.
  const qreal start = -length + (track.width() + length) * frame_ / kFramesPerSweep;
  const QRectF bar = QRectF(start, 0, length, track.height()).intersected(track);
  if (bar.isEmpty()) return;
  painter.setBrush(QColor::fromRgba(colors::secondary));
  painter.drawRoundedRect(bar, radius, radius);
}

void BusyIndicator::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  timer_.start(kFrameMilliseconds, Qt::CoarseTimer, this);
}

void BusyIndicator::hideEvent(QHideEvent* event) {
  timer_.stop();
  QWidget::hideEvent(event);
}

void BusyIndicator::timerEvent(QTimerEvent* event) {
  // Timer events for other ids belong to the base class.
  if (event->timerId() != timer_.timerId()) return QWidget::timerEvent(event);
  advance();
}

void BusyIndicator::advance() {
  frame_ = (frame_ + 1) % kFramesPerSweep;
  update();
}

}  // namespace carvelo
