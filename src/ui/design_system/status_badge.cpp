#include "ui/design_system/status_badge.h"

#include "ui/design_system/typography.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace carvelo {
namespace {

constexpr int kPaddingHorizontal = 9;
constexpr int kPaddingVertical = 4;
constexpr int kBorder = 1;

}  // namespace

StatusBadge::StatusBadge(const QString& text, const QColor& color, QWidget* parent)
    : QWidget(parent), text_(text), color_(color) {
  setFont(carveloFont(11, 600));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAccessibleName(text);
}

StatusBadge::StatusBadge(const QString& text, StatusTone tone, QWidget* parent)
    : StatusBadge(text, statusToneColor(tone), parent) {}

QSize StatusBadge::sizeHint() const {
  const QFontMetrics metrics(font());
  return {metrics.horizontalAdvance(text_) + 2 * (kPaddingHorizontal + kBorder),
          metrics.height() + 2 * (kPaddingVertical + kBorder)};
}

void StatusBadge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  // A radius of 100 is clamped to half the height: a pill.
  const double radius = std::min(100.0, box.height() / 2);
  painter.setPen(QPen(borderColor(), kBorder));
  painter.setBrush(fillColor());
  painter.drawRoundedRect(box, radius, radius);
  painter.setPen(color_);
  painter.setFont(font());
  painter.drawText(rect(), Qt::AlignCenter, text_);
}

}  // namespace carvelo
