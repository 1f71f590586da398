/*
 * Turns points into a scale, a plot rectangle and texts, without any widget state.
 * comboChartAxis() comes first, its tick texts are then measured, and comboChartLayout() joins the
 * axis with those measurements, since the widest tick sets the left edge. The layout then maps
 * values to pixels with y() and pixels back to buckets with hitTest().
 */
#include "ui/design_system/combo_chart_model.h"

#include "core/formatting/money.h"

#include <QHashFunctions>

#include <algorithm>
#include <cmath>

namespace carvelo {

// Covers the four fields that the defaulted operator== compares, so equal points get equal hashes.
size_t qHash(const ComboChartPoint& point, size_t seed) noexcept {
  return qHashMulti(seed, point.label, point.shortLabel, point.barMinor, point.lineMinor);
}

ComboChartAxis comboChartAxis(const QList<ComboChartPoint>& points) {
  // Both ends start at 0, which keeps zero on the axis when all amounts share a sign. An empty
  // list gives the ticks 0 to 5.
  std::int64_t high = 0;
  std::int64_t low = 0;
  for (const ComboChartPoint& point : points) {
    high = std::max({high, point.barMinor, point.lineMinor});
    low = std::min({low, point.barMinor, point.lineMinor});
  }
  const double max = static_cast<double>(high);
  const double min = static_cast<double>(low);
  // The floor of 1 keeps log10() away from zero. For amounts from 0 to 870, raw is 174, magnitude
  // 100 and r 1.74, so nice is 2 and the ticks run from 0 to 1000 in steps of 200.
  const double raw = std::max((max - min) / 5.0, 1.0);
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  const double r = raw / magnitude;
  const double nice = r <= 1 ? 1 : r <= 2 ? 2 : r <= 5 ? 5 : 10;
  ComboChartAxis axis;
  axis.step = nice * magnitude;
  axis.min = std::floor(min / axis.step) * axis.step;
  // Rounding min down can push the top tick below the data. For -10 to 490 the step is 100 and the
  // ticks would end at 400, so the step doubles and they run from -200 to 800.
  if (axis.min + 5 * axis.step < max) {
    axis.step *= 2;
    axis.min = std::floor(min / axis.step) * axis.step;
  }
  return axis;
}

QStringList comboChartTickTexts(const ComboChartAxis& axis, const AxisFormatter& formatter) {
  QStringList texts;
  for (int i = 0; i < ComboChartAxis::kTickCount; ++i) texts.append(formatter(axis.tick(i)));
  return texts;
}

// Pixels grow downwards, so axis.min lies on bottom and axis.max() on top.
double ComboChartLayout::y(double value) const {
  return bottom - (value - axis.min) / (axis.max() - axis.min) * (bottom - top);
}

std::optional<int> ComboChartLayout::hitTest(double px, double py) const {
  // The count is tested before slot() divides by it.
  if (count <= 0 || px < left || px >= right || py < top || py >= bottom) return std::nullopt;
  const int index = static_cast<int>(std::floor((px - left) / slot()));
  return std::clamp(index, 0, count - 1);
}

ComboChartLayout comboChartLayout(double width, double height, int count, const ComboChartAxis& axis,
                                  const ComboChartTextMetrics& metrics) {
  ComboChartLayout layout;
  layout.count = count;
  layout.axis = axis;
  // Tick texts get at most 30 % of the width: at width 200, a tick 90 wide gives a left edge of
  // 60, not 100.
  layout.left = std::min(0.3 * width, metrics.widestTick + 10);
  layout.top = std::max(12.0, metrics.firstTickHeight / 2 + 4);
  layout.bottom = std::max(13.0, height - (metrics.tallestBucketLabel + 12));
  // Keeps the plot at least 1 wide, so slot() stays positive in a very narrow widget.
  layout.right = std::max(layout.left + 1, width - 8);
  return layout;
}

QList<int> labelledBuckets(int count, double slot, double widestLabel) {
  QList<int> indices;
  if (count <= 0) return indices;
  // k is the smallest stride that leaves 10 between labels. With slot 20 and widest label 45 it is
  // 3: ten buckets label 0, 3, 6 and 9, while nine label 0, 3 and 8, because 6 would crowd the
  // last one.
  const int k = std::max(1, static_cast<int>(std::ceil((widestLabel + 10) / slot)));
  for (int i = 0; i <= (count - 1) - k; i += k) indices.append(i);
  indices.append(count - 1);
  return indices;
}

std::optional<int> comboChartStep(std::optional<int> selected, int d, int count) {
  if (count <= 0) return std::nullopt;
  // Without a selection the start lies just outside the list, so one step lands on its first or
  // last bucket.
  const int start = selected ? *selected : (d < 0 ? count : -1);
  return std::clamp(start + d, 0, count - 1);
}

QString comboChartDescription(const ComboChartPoint& point, const QString& barLabel, const QString& lineLabel) {
  return point.label + QLatin1Char('\n') + barLabel + QStringLiteral(": ") + formatMoney(point.barMinor) +
         QLatin1Char('\n') + lineLabel + QStringLiteral(": ") + formatMoney(point.lineMinor);
}

}  // namespace carvelo
