/*
 * Measures and paints a status text in a tinted pill. The widget keeps only text and color and
 * leaves size and drawing to the free functions, so a badge painted by other code with the same
 * font comes out the same.
 */
#include "ui/design_system/status_badge.h"

#include "ui/design_system/kept_text_measures.h"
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

QFont statusBadgeFont() { return carveloFont(11, 600); }

QSize statusBadgeSize(const QString& text, const QFont& font) {
  // Padding and border count on both sides: a text 40 wide gives 40 + 2 * (9 + 1) = 60.
  return {keptTextAdvance(font, text) + 2 * (kPaddingHorizontal + kBorder),
          QFontMetrics(font).height() + 2 * (kPaddingVertical + kBorder)};
}

void paintStatusBadge(QPainter& painter, const QRect& box, const QString& text, const QColor& color,
                      const QFont& font) {
  // Saved and restored so that the caller gets its own pen, brush, font and render hints back.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // Half a unit inward on each side keeps the outline, drawn centred on the path and 1 wide,
  // inside the box.
  const QRectF pill = QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5);
  // A radius of 100 is clamped to half the height: a pill.
  const double radius = std::min(100.0, pill.height() / 2);
  painter.setPen(QPen(withOpacity(color, kBadgeBorderOpacity), kBorder));
  painter.setBrush(withOpacity(color, kBadgeFillOpacity));
  painter.drawRoundedRect(pill, radius, radius);
  painter.setPen(color);
  painter.setFont(font);
  painter.drawText(box, Qt::AlignCenter, text);
  painter.restore();
}

StatusBadge::StatusBadge(const QString& text, const QColor& color, QWidget* parent)
    : QWidget(parent), text_(text), color_(color) {
  setFont(statusBadgeFont());
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAccessibleName(text);
}

StatusBadge::StatusBadge(const QString& text, StatusTone tone, QWidget* parent)
    : StatusBadge(text, statusToneColor(tone), parent) {}

void StatusBadge::setStatus(const QString& text, const QColor& color) {
  if (text == text_ && color == color_) return;
  // Compared before text_ is overwritten. A new color alone needs just a repaint; a new text also
  // changes sizeHint, so the parent's layout has to ask again.
  const bool resized = text != text_;
  text_ = text;
  color_ = color;
  setAccessibleName(text);
  if (resized) updateGeometry();
  update();
}

QSize StatusBadge::sizeHint() const { return statusBadgeSize(text_, font()); }

void StatusBadge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintStatusBadge(painter, rect(), text_, color_, font());
}

}  // namespace carvelo
