/*
 * Paints bars and a line over shared buckets and lets mouse, keyboard and screen reader explore
 * them. All three routes end in `selected_`, which decides the highlighted band, the tooltip and
 * the spoken value. Geometry is not cached: painting and hit testing both call `chartLayout`, so
 * they agree after a resize, a change of text scale or new points. `setPoints` clears the
 * selection when the data changes, because an index is only meaningful for the list it was made
 * with.
 */
#include "ui/design_system/combo_chart.h"

#include "ui/design_system/colors.h"
#include "ui/design_system/typography.h"

#include <QAccessible>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace carvelo {
namespace {

constexpr QRgb kBarTop = ComboChart::kBarColor;
constexpr QRgb kBarBottom = 0xFF6F95E0;
constexpr QRgb kLineColor = ComboChart::kLineColor;
constexpr QRgb kGridColor = 0xFFE6ECF5;
constexpr QRgb kZeroLineColor = 0xFFB7C4D8;
constexpr QRgb kTooltipColor = 0xF0071B4F;

QFont axisFont(double textScale) { return carveloFont(11, 400, textScale); }

}  // namespace

ComboChart::ComboChart(AxisFormatter axisFormatter, QString lineLabel, QList<ComboChartPoint> points, double height,
                       QWidget* parent)
    : PresentationAwareWidget(parent),
      axisFormatter_(std::move(axisFormatter)),
      lineLabel_(std::move(lineLabel)),
      points_(std::move(points)),
      height_(height) {
  installChartAccessibility();
  setObjectName(QStringLiteral("combo-chart"));
  // Only a tap on a bucket takes the focus (see mousePressEvent).
  setFocusPolicy(Qt::TabFocus);
  setMouseTracking(true);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  refreshPresentation();
  presentationChanged();
}

void ComboChart::presentationChanged() {
  setFixedHeight(static_cast<int>(std::round(height_ * std::max(1.0, textScale()))));
  update();
}

void ComboChart::setPoints(QList<ComboChartPoint> points) {
  // Equal data keeps the user's selection and avoids a repaint and an announcement.
  if (points == points_) return;
  points_ = std::move(points);
  selected_.reset();
  update();
  announceValue();
}

// Measures with the same axis font that `paintEvent` sets, so the room reserved at the left fits
// the tick labels as drawn.
ComboChartLayout ComboChart::chartLayout() const {
  const ComboChartAxis axis = comboChartAxis(points_);
  const QFontMetricsF metrics(axisFont(textScale()));
  ComboChartTextMetrics measured;
  const QStringList ticks = comboChartTickTexts(axis, axisFormatter_);
  for (const QString& tick : ticks)
    measured.widestTick = std::max(measured.widestTick, metrics.horizontalAdvance(tick));
  measured.firstTickHeight = metrics.height();
  measured.tallestBucketLabel = points_.isEmpty() ? 0 : metrics.height();
  return comboChartLayout(width(), height(), points_.size(), axis, measured);
}

QString ComboChart::accessibleLabel() const {
  return barLabel_ + QStringLiteral(" bars and ") + lineLabel_ + QStringLiteral(" line chart");
}

// The range check lets callers pass any index; one that is missing or out of range reads as no
// selection.
QString ComboChart::descriptionOf(std::optional<int> index) const {
  if (!index || *index < 0 || *index >= points_.size()) return kNoSelection;
  return comboChartDescription(points_.at(*index), barLabel_, lineLabel_);
}

QString ComboChart::accessibleValue() const { return descriptionOf(selected_); }
// Describes the bucket a step would reach without changing `selected_`.
QString ComboChart::increasedValue() const { return descriptionOf(comboChartStep(selected_, 1, points_.size())); }
QString ComboChart::decreasedValue() const { return descriptionOf(comboChartStep(selected_, -1, points_.size())); }

void ComboChart::select(std::optional<int> index) {
  // Mouse moves arrive many times within one bucket; this stops each of them from repainting and
  // announcing again.
  if (index == selected_) return;
  selected_ = index;
  update();
  announceValue();
}

void ComboChart::announceValue() {
  // Building the description is wasted work while no assistive technology is listening.
  if (!QAccessible::isActive()) return;
  QAccessibleValueChangeEvent event(this, accessibleValue());
  QAccessible::updateAccessibility(&event);
}

void ComboChart::mouseMoveEvent(QMouseEvent* event) {
  if (points_.isEmpty()) return;
  const QPointF p = event->position();
  // A position that hits no bucket clears the selection.
  select(chartLayout().hitTest(p.x(), p.y()));
}

void ComboChart::mousePressEvent(QMouseEvent* event) {
  if (points_.isEmpty()) return;
  const QPointF p = event->position();
  const std::optional<int> hit = chartLayout().hitTest(p.x(), p.y());
  if (!hit) return;
  // Taking the focus can run `focusInEvent`, which selects bucket 0 if nothing is selected, so the
  // tapped bucket is selected after it.
  setFocus(Qt::MouseFocusReason);
  select(hit);
}

void ComboChart::leaveEvent(QEvent* event) {
  // While the chart has the focus the selection belongs to the keyboard too, so it outlasts the
  // pointer leaving.
  if (!focused_) select(std::nullopt);
  PresentationAwareWidget::leaveEvent(event);
}

void ComboChart::focusInEvent(QFocusEvent* event) {
  focused_ = true;
  // Set directly and not through `select`, so there is one announcement on focus whether or not a
  // bucket was selected before.
  if (!selected_ && !points_.isEmpty()) selected_ = 0;
  update();
  announceValue();
  PresentationAwareWidget::focusInEvent(event);
}

void ComboChart::focusOutEvent(QFocusEvent* event) {
  focused_ = false;
  selected_.reset();
  update();
  PresentationAwareWidget::focusOutEvent(event);
}

void ComboChart::keyPressEvent(QKeyEvent* event) {
  // An unhandled key leaves the event ignored, and Qt then offers it to the parent widget.
  event->setAccepted(chartKeyPressed(
      event->key(), selected_, static_cast<int>(points_.size()), [this](int d) { stepChart(d); },
      [this](std::optional<int> index) { select(index); }));
}

void ComboChart::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setFont(axisFont(textScale()));
  if (points_.isEmpty()) {
    painter.setPen(QColor::fromRgba(colors::muted));
    painter.drawText(rect(), Qt::AlignCenter, kEmptyText);
  } else {
    paintChart(painter);
    if (selected_) paintTooltip(painter);
  }
  if (focused_) paintChartFocus(painter, rect());
}

// The order of painting is the stacking order: grid, selected band, bars, line, dots, then bucket
// labels. Expects at least one point, which `paintEvent` checks.
void ComboChart::paintChart(QPainter& painter) const {
  const ComboChartLayout layout = chartLayout();
  const QFontMetricsF metrics(painter.font());
  const QStringList ticks = comboChartTickTexts(layout.axis, axisFormatter_);
  const int n = layout.count;
  const double slot = layout.slot();

  for (int i = 0; i < ComboChartAxis::kTickCount; ++i) {
    // Tick 0 lies on the bottom edge and each further tick a fifth of the plot higher: with top 10
    // and bottom 210, tick 2 is at 210 - 0.4 * 200 = 130.
    const double y = layout.bottom - i / 5.0 * (layout.bottom - layout.top);
    painter.setPen(QPen(QColor::fromRgba(i == 0 ? kZeroLineColor : kGridColor), 1));
    painter.drawLine(QPointF(layout.left, y), QPointF(layout.right, y));
    const double textWidth = metrics.horizontalAdvance(ticks.at(i));
    const double x = std::max(0.0, layout.left - textWidth - 8);
    painter.setPen(QColor::fromRgba(colors::muted));
    painter.drawText(QRectF(x, y - metrics.height() / 2, textWidth + 1, metrics.height()),
                     Qt::AlignRight | Qt::AlignVCenter, ticks.at(i));
  }

  if (selected_) {
    const double cx = layout.x(*selected_);
    painter.fillRect(QRectF(cx - slot / 2, layout.top, slot, layout.bottom - layout.top),
                     withOpacity(QColor::fromRgba(colors::secondary), 0.07));
  }

  // Two fifths of the slot, capped: a slot of 50 gives a bar of 20, a slot of 100 gives 28 and not
  // 40.
  const double barWidth = std::min(0.4 * slot, 28.0);
  const double zeroY = layout.y(0);
  for (int i = 0; i < n; ++i) {
    const std::int64_t value = points_.at(i).barMinor;
    if (value == 0) continue;
    const double valueY = layout.y(static_cast<double>(value));
    // Taking the smaller y as the top and the absolute difference as the height gives a valid
    // rectangle for values on either side of zero.
    const QRectF bar(layout.x(i) - barWidth / 2, std::min(zeroY, valueY), barWidth, std::abs(zeroY - valueY));
    QLinearGradient gradient(bar.topLeft(), bar.bottomLeft());
    gradient.setColorAt(0, QColor::fromRgba(kBarTop));
    gradient.setColorAt(1, QColor::fromRgba(kBarBottom));
    QPainterPath path;
    path.addRoundedRect(bar, 3, 3);
    painter.fillPath(path, gradient);
  }

  QPainterPath line;
  for (int i = 0; i < n; ++i) {
    const QPointF p(layout.x(i), layout.y(static_cast<double>(points_.at(i).lineMinor)));
    if (i == 0) {
      line.moveTo(p);
    } else {
      const QPointF previous = line.currentPosition();
      const double mid = (previous.x() + p.x()) / 2;
      // Both control points sit halfway across, each at the height of its own end. The curve is
      // therefore level at every point and never rises or dips beyond the two values it joins.
      // Between x 100 and 200 both controls are at x 150.
      line.cubicTo(QPointF(mid, previous.y()), QPointF(mid, p.y()), p);
    }
  }
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(QColor::fromRgba(kLineColor), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.drawPath(line);
  painter.setPen(Qt::NoPen);
  for (int i = 0; i < n; ++i) {
    const QPointF p(layout.x(i), layout.y(static_cast<double>(points_.at(i).lineMinor)));
    painter.setBrush(Qt::white);
    // The larger white disc leaves a 1.5px ring around the dot that sets it off from the line and
    // the bars.
    painter.drawEllipse(p, 4.5, 4.5);
    painter.setBrush(QColor::fromRgba(kLineColor));
    painter.drawEllipse(p, 3, 3);
  }

  double widest = 0;
  // The widest label of all buckets is used, so the choice of which buckets to label holds for any
  // of them.
  for (const ComboChartPoint& point : points_) widest = std::max(widest, metrics.horizontalAdvance(point.shortLabel));
  painter.setPen(QColor::fromRgba(colors::muted));
  for (int i : labelledBuckets(n, slot, widest)) {
    const QString& text = points_.at(i).shortLabel;
    const double w = metrics.horizontalAdvance(text);
    // Centres the label on its bucket but keeps it inside the widget: at width 400, a label 40
    // wide centred on 390 would start at 370 and is moved to 360. The inner maximum keeps the
    // upper bound from dropping below the lower one, which `std::clamp` requires.
    const double x = std::clamp(layout.x(i) - w / 2, 0.0, std::max(0.0, width() - w));
    painter.drawText(QRectF(x, layout.bottom + 8, w + 1, metrics.height()), Qt::AlignLeft | Qt::AlignTop, text);
  }
}

// The box hangs in the top right corner whichever bucket is selected, and shows the same text a
// screen reader gets.
void ComboChart::paintTooltip(QPainter& painter) const {
  TextStyle style;
  style.size = 12;
  style.weight = 600;
  style.tabularFigures = true;
  const QFont tabular = style.font(textScale());
  // A width of 400 gives the full 280, a width of 200 gives 184, and a very narrow widget gives 0
  // instead of a negative width.
  const double boxWidth = std::clamp(width() - 16.0, 0.0, 280.0);
  const QString text = accessibleValue();
  const QFontMetricsF metrics(tabular);
  // The text wraps within the box less 10px of padding on each side; the huge height lets it take
  // as many lines as it needs.
  const QRectF textBounds =
      metrics.boundingRect(QRectF(0, 0, std::max(0.0, boxWidth - 20), 1e6), Qt::TextWordWrap, text);
  // Text 30 high makes a box of 50, but the box never outgrows the widget; the clip below then
  // cuts off lines that do not fit.
  const double boxHeight = std::min(textBounds.height() + 20, std::max(0.0, height() - 8.0));
  const QRectF box(width() - 8 - boxWidth, 4, boxWidth, boxHeight);
  painter.save();
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor::fromRgba(kTooltipColor));
  painter.drawRoundedRect(box, 8, 8);
  painter.setClipRect(box.adjusted(10, 10, -10, -10));
  painter.setFont(tabular);
  painter.setPen(Qt::white);
  painter.drawText(box.adjusted(10, 10, -10, -10), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
  // Brings back the unclipped painter, as the focus outline is drawn with it next.
  painter.restore();
}

}  // namespace carvelo
