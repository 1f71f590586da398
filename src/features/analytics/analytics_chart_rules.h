#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <utility>

namespace carvelo {

// The fixed rules of the analytics chart cards, apart from painting: axis
// steps and texts, label shortening, sizes and hit areas. Lengths are
// logical pixels; `textScale` is the surroundings' text scale.

inline constexpr int kAnalyticsPaletteSize = 6;

// The step between horizontal grid lines for a value span of at least 1:
// 1, 2 or 5 times a power of ten, about a quarter of the span.
double analyticsGridInterval(double span);

// A left-axis text: "1.3k", "2.5m", "0.25" or "500".
QString analyticsAxisValue(double x);

// "2026-11-05" -> "Nov 05", "2026-11" -> "Nov"; anything else stays whole.
QString analyticsShortLabel(const QString& label);

// At least one label, each "YYYY-MM" or "YYYY-MM-DD".
bool areDateLabels(const QStringList& labels);

// "NPR 1,234.56" for money, else "40 units".
QString analyticsValueText(std::int64_t value, bool money);
// "2026-11-05 • Sales: NPR 1,234.56": the full label, never the short one.
QString analyticsPointDetail(const QString& label, const QString& series, std::int64_t value, bool money);

// The value axis over the shown series: always from at most 0 to above 0,
// with a fifth of room beyond the extreme values.
struct TrendValueRange {
  std::int64_t top = 0;     // the largest of 0 and every shown value
  std::int64_t bottom = 0;  // the smallest of 0 and every shown value
  double minY = 0;
  double maxY = 1;
};
TrendValueRange trendValueRange(const QList<QList<std::int64_t>>& shownValues);

// Grid lines: the multiples of the step from minY to maxY.
QList<double> trendGridValues(double minY, double maxY, double step);
// Axis texts: minY, then the multiples of the step above it, never maxY.
QList<double> trendAxisValues(double minY, double maxY, double step);

// What the plot area of a trend chart shows.
enum class TrendPlot { noLabels, noActivity, noSeries, chart };
TrendPlot trendPlotState(int labelCount, int shownSeries, std::int64_t top);
// The centred text in place of the chart; empty for `chart`.
QString trendPlotMessage(TrendPlot plot);

// The chart box of a trend chart offered `offeredWidth` (the card's width).
struct TrendChartLayout {
  double availableWidth = 1;
  double width = 1;
  double height = 260;
  double slot = 1;    // the width of one point
  int labelStep = 1;  // every how many points a bottom text shows
  double labelBoxWidth = 1;
  double barWidth = 0.1;
  double barSpace = 0;  // between the bars of one point
  double textScale = 1;

  bool scrolls() const { return width > availableWidth; }
};
TrendChartLayout trendChartLayout(double offeredWidth, int labelCount, bool dateLabels, int shownSeries,
                                  double textScale);

// Points whose bottom text shows: the first, the last, and every multiple
// of the step with at least one step left before the last.
QList<int> trendLabelPositions(int labelCount, int labelStep);

// Where things lie in the chart box.
struct TrendPlotGeometry {
  double left = 0;
  double top = 0;
  double right = 1;
  double bottom = 1;
  int count = 1;
  double minY = 0;
  double maxY = 1;

  double axisNameWidth = 22;   // the strip holding "NPR" or "Units"
  double axisValueWidth = 64;  // the strip holding the value texts
  double labelTop = 0;         // top of the bottom texts

  // The centre of point i (positions run from -0.5 to count - 0.5).
  double x(double position) const;
  double y(double value) const;
};
TrendPlotGeometry trendPlotGeometry(const TrendChartLayout& layout, int labelCount, const TrendValueRange& range);

// Bar j of point i, with `shownSeries` bars per point; top-left and size.
struct BarBox {
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;
  bool contains(double px, double py, double reach) const;
};
BarBox trendBarBox(const TrendChartLayout& layout, const TrendPlotGeometry& geometry, int point, int bar,
                   int shownSeries, std::int64_t value);

// The point whose centre lies within `reach` of a horizontal position.
std::optional<int> nearestTrendPoint(const TrendPlotGeometry& geometry, double px, double reach);

inline constexpr double kBarReach = 4;
inline constexpr double kLineReach = 10;

// The ring chart in a card offered `offeredWidth`.
struct DonutGeometry {
  double diameter = 0;
  double hole = 0;  // radius of the empty centre
  double ring = 0;  // width of a section; 6 more while highlighted
};
DonutGeometry donutGeometry(double offeredWidth, double textScale);

// Sections of the shown values, clockwise from angle 0 (three o'clock), in
// degrees; the gap between sections is left to the painter.
struct DonutSection {
  double start = 0;
  double sweep = 0;
};
QList<DonutSection> donutSections(const QList<std::int64_t>& shownValues);
// The section under a point relative to the centre (y down), or none
// outside the ring.
std::optional<int> donutSectionAt(const QList<DonutSection>& sections, double dx, double dy, double inner,
                                  double outer);

// Texts of the ring chart.
QString donutLegendText(const QString& label, std::int64_t value);  // "Later • 40 units"
QString donutItemText(const QString& label, std::int64_t value);    // "Later: 40 units"
QString donutPickedText(const QString& label, std::int64_t value, bool hidden);
QString donutTotalText(std::int64_t total);                     // "40\nvisible units"
QString legendToggleToolTip(const QString& label, bool shown);  // "Hide Sales"

}  // namespace carvelo
