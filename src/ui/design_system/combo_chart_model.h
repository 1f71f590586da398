#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

namespace carvelo {

// One bucket of the combo chart: a bar and a line value in paisa.
struct ComboChartPoint {
  QString label;       // full label: tooltip and spoken value
  QString shortLabel;  // label under the bucket
  std::int64_t barMinor = 0;
  std::int64_t lineMinor = 0;

  friend bool operator==(const ComboChartPoint&, const ComboChartPoint&) = default;
};

size_t qHash(const ComboChartPoint& point, size_t seed = 0) noexcept;

using AxisFormatter = std::function<QString(double)>;

// The shared value axis: six round ticks that always include 0.
struct ComboChartAxis {
  static constexpr int kTickCount = 6;

  double min = 0;
  double step = 1;

  double max() const { return min + 5 * step; }
  double tick(int i) const { return min + i * step; }
};

ComboChartAxis comboChartAxis(const QList<ComboChartPoint>& points);
QStringList comboChartTickTexts(const ComboChartAxis& axis, const AxisFormatter& formatter);

// The measured texts the layout depends on (one line each, 11 points).
struct ComboChartTextMetrics {
  double widestTick = 0;
  double firstTickHeight = 0;
  double tallestBucketLabel = 0;
};

// The plot rectangle and the buckets across it.
struct ComboChartLayout {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
  int count = 0;
  ComboChartAxis axis;

  double slot() const { return (right - left) / count; }
  // Centre of bucket i.
  double x(int i) const { return left + (i + 0.5) * slot(); }
  double y(double value) const;
  // The bucket under a position; none outside the plot (right and bottom
  // edges excluded).
  std::optional<int> hitTest(double px, double py) const;
};

ComboChartLayout comboChartLayout(double width, double height, int count, const ComboChartAxis& axis,
                                  const ComboChartTextMetrics& metrics);

// Buckets that get a label: every k-th from 0 while room is left for the
// last one, which is always labelled.
QList<int> labelledBuckets(int count, double slot, double widestLabel);

// One arrow step (d = +1 or -1) from the selection; the first step forward
// selects bucket 0, the first step back the last one. None without buckets.
std::optional<int> comboChartStep(std::optional<int> selected, int d, int count);

// "label\nbarLabel: NPR ...\nlineLabel: NPR ...".
QString comboChartDescription(const ComboChartPoint& point, const QString& barLabel, const QString& lineLabel);

}  // namespace carvelo
