/*
 * Works out the sizes, positions and texts of the trend and donut charts, without painting
 * anything. For a trend chart, trendValueRange gives the span of values, analyticsGridInterval a
 * round step for a span, and trendChartLayout the slots and bars. trendPlotGeometry joins layout
 * and range into one mapping from values to pixels, which trendBarBox and nearestTrendPoint both
 * read, so bars and pointer hits agree. For a donut, the angles from donutSections are what
 * donutSectionAt searches.
 */
#include "features/analytics/analytics_chart_rules.h"

#include "core/formatting/counts.h"
#include "core/formatting/money.h"
#include "features/analytics/medicine_analytics_rules.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace carvelo {
namespace {

// Whole numbers of `divisor` with `decimals` digits, halves away from zero.
// Dividing once keeps 1250 / 1000 at exactly 1.25 tenths.
QString rounded(double x, double divisor, int decimals) {
  const double scale = std::pow(10.0, decimals);
  // For 1250 over 1000 with one digit, 12500 / 1000 is 12.5, which rounds to 13 and prints as 1.3.
  const double units = std::round(x * scale / divisor);
  return QString::number(units / scale, 'f', decimals);
}

// The multiples of `step` from `low` to `high`, both included.
QList<double> multiples(double low, double high, double step) {
  QList<double> values;
  // Written as negations so that NaN is turned away too.
  if (!(step > 0) || !(high >= low)) return values;
  // The small tolerance keeps a multiple that division misses by a hair: 0.3 / 0.1 comes out just
  // under 3, and a bare floor would lose the last line.
  const double first = std::ceil(low / step - 1e-9);
  const double last = std::floor(high / step + 1e-9);
  // Adding 0 turns -0 into 0, so no axis reads "-0".
  for (double k = first; k <= last; ++k) values.append(k * step + 0.0);
  return values;
}

bool nearlyEqual(double a, double b, double step) { return std::abs(a - b) <= step * 1e-9; }

}  // namespace

double analyticsGridInterval(double span) {
  const double rough = span / 4;
  // The span has to be above zero for its logarithm to give a usable exponent.
  const int e = static_cast<int>(std::floor(std::log(rough) / 2.302585092994046));
  double magnitude = 1;
  if (e >= 0) {
    for (int i = 0; i < e; ++i) magnitude *= 10;
  } else {
    magnitude = std::pow(10.0, e);
  }
  const double r = span / 4 / magnitude;
  // Rounds up to 1, 2, 5 or 10 times the power of ten: a span of 600 gives 150, so 1.5 becomes 2
  // and the step 200. If the logarithm lands just low at an exact power of ten, r is 10 and the
  // step is still right.
  const double nice = r <= 1 ? 1 : r <= 2 ? 2 : r <= 5 ? 5 : 10;
  return magnitude * nice;
}

QString analyticsAxisValue(double x) {
  if (x >= 1000000) return rounded(x, 1000000, 1) + QLatin1Char('m');
  if (x >= 1000) return rounded(x, 1000, 1) + QLatin1Char('k');
  if (x > 0 && x < 1) return rounded(x, 1, 2);
  return rounded(x, 1, 0);
}

QString analyticsShortLabel(const QString& label) {
  static const QRegularExpression pattern(
      QRegularExpression::anchoredPattern(QStringLiteral("([0-9]{4})-([0-9]{2})(?:-([0-9]{2}))?")));
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const QRegularExpressionMatch match = pattern.match(label);
  if (!match.hasMatch()) return label;
  const int month = match.captured(2).toInt();
  if (month < 1 || month > 12) return label;
  const QString name = QString::fromLatin1(months[month - 1]);
  const QString day = match.captured(3);
  // The day stays text and keeps its leading zero, as in "Mar 05". A label without a day leaves
  // the group empty and gives the month alone.
  return day.isEmpty() ? name : name + QLatin1Char(' ') + day;
}

bool areDateLabels(const QStringList& labels) {
  static const QRegularExpression pattern(
      QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{4}-[0-9]{2}(-[0-9]{2})?")));
  // all_of is true for an empty list, which would count no labels as dates.
  if (labels.isEmpty()) return false;
  return std::all_of(labels.begin(), labels.end(),
                     [](const QString& label) { return pattern.match(label).hasMatch(); });
}

QString analyticsValueText(std::int64_t value, bool money) { return money ? formatMoney(value) : unitsText(value); }

QString analyticsPointDetail(const QString& label, const QString& series, std::int64_t value, bool money) {
  return label + kBullet + series + QStringLiteral(": ") + analyticsValueText(value, money);
}

TrendValueRange trendValueRange(const QList<QList<std::int64_t>>& shownValues) {
  TrendValueRange range;
  for (const QList<std::int64_t>& values : shownValues) {
    for (std::int64_t value : values) {
      range.top = std::max(range.top, value);
      range.bottom = std::min(range.bottom, value);
    }
  }
  // Leaves a fifth of headroom: a top of 500 gives 600. A top of 0 gives 1, so the axis still has
  // height.
  range.maxY = range.top == 0 ? 1 : static_cast<double>(range.top) * 1.2;
  range.minY = range.bottom < 0 ? static_cast<double>(range.bottom) * 1.2 : 0;
  return range;
}

QList<double> trendGridValues(double minY, double maxY, double step) { return multiples(minY, maxY, step); }

QList<double> trendAxisValues(double minY, double maxY, double step) {
  QList<double> values{minY};
  for (double value : multiples(minY, maxY, step)) {
    // minY is already in the list, and the top end stays without a value. From 0 to 600 in steps
    // of 200 this leaves 0, 200 and 400.
    if (nearlyEqual(value, minY, step) || nearlyEqual(value, maxY, step) || value >= maxY) continue;
    values.append(value);
  }
  return values;
}

TrendPlot trendPlotState(int labelCount, int shownSeries, std::int64_t top) {
  // Checked first, so a period without labels reads as having no data even when every series is
  // hidden.
  if (labelCount == 0) return TrendPlot::noLabels;
  if (shownSeries > 0 && top <= 0) return TrendPlot::noActivity;
  if (shownSeries == 0) return TrendPlot::noSeries;
  return TrendPlot::chart;
}

QString trendPlotMessage(TrendPlot plot) {
  switch (plot) {
    case TrendPlot::noLabels:
      return QStringLiteral("No data for this reporting period.");
    case TrendPlot::noActivity:
      return QStringLiteral("No confirmed activity in this reporting period.");
    case TrendPlot::noSeries:
      return QStringLiteral("Select a series to display.");
    case TrendPlot::chart:
      break;
  }
  return QString();
}

TrendChartLayout trendChartLayout(double offeredWidth, int labelCount, bool dateLabels, int shownSeries,
                                  double textScale) {
  TrendChartLayout layout;
  const double s = textScale;
  const int n = std::max(1, labelCount);
  layout.textScale = s;
  layout.availableWidth = std::max(1.0, offeredWidth - 34);
  layout.width = layout.availableWidth;
  // Many labels widen the chart past the card, up to three times. At text scale 1, 20 plain labels
  // in 666 available ask for 20 * 64 + 80 = 1360, which leaves slots of 64. Up to 31 date labels
  // stay within the card.
  if (n > 12 && (!dateLabels || n > 31)) {
    const double wanted = n * 64.0 + 80;
    layout.width = std::clamp(wanted, layout.availableWidth, 3 * layout.availableWidth);
  }
  layout.height = 260 * std::max(1.0, s);
  layout.slot = std::max(1.0, layout.width - 64 * s - 16) / n;
  // Labels are thinned rather than overlapped: plain labels in slots of 64 need ceil(120 / 64) =
  // 2, so every second one is a candidate.
  layout.labelStep = std::max(1, static_cast<int>(std::ceil((dateLabels ? 70 * s : 120 * s) / layout.slot)));
  layout.labelBoxWidth = std::min(140 * s, std::max(1.0, layout.labelStep * layout.slot - 6));
  layout.barSpace = std::min(0.08 * layout.slot, 4.0);
  const double bars = layout.slot * 0.7;
  // The bars share 70% of the slot. In a slot of 64, two series get (44.8 - 4) / 2 = 20.4 each,
  // which the clamp below cuts to 18.
  const double width = shownSeries <= 1 ? bars : (bars - layout.barSpace * (shownSeries - 1)) / shownSeries;
  layout.barWidth = std::clamp(width, 0.1, 18.0);
  return layout;
}

QList<int> trendLabelPositions(int labelCount, int labelStep) {
  QList<int> positions;
  const int last = labelCount - 1;
  const int step = std::max(1, labelStep);
  for (int i = 0; i <= last; ++i) {
    // The first and last labels always show, and one too close to the last gives way to it: 12
    // labels at step 5 show positions 0, 5 and 11.
    if (i == 0 || i == last || (i % step == 0 && last - i >= step)) positions.append(i);
  }
  return positions;
}

double TrendPlotGeometry::x(double position) const {
  // The half puts a point in the middle of its slot: the first of four slots across 400 lies 50
  // from the left edge.
  return left + (position + 0.5) * (right - left) / std::max(1, count);
}

double TrendPlotGeometry::y(double value) const {
  if (maxY <= minY) return bottom;
  // Pixels grow downwards, so minY lands on the bottom and maxY on the top.
  return bottom - (value - minY) / (maxY - minY) * (bottom - top);
}

TrendPlotGeometry trendPlotGeometry(const TrendChartLayout& layout, int labelCount, const TrendValueRange& range) {
  const double s = layout.textScale;
  TrendPlotGeometry geometry;
  geometry.count = std::max(1, labelCount);
  geometry.axisNameWidth = 22 * s;
  geometry.axisValueWidth = 64 * s;
  geometry.left = geometry.axisNameWidth + geometry.axisValueWidth;
  // At least 1 wide, and below at least 1 high, so no slot or scale shrinks to zero on a tiny
  // card.
  geometry.right = std::max(geometry.left + 1, layout.width - 8);
  geometry.top = 8;
  geometry.bottom = std::max(geometry.top + 1, layout.height - 52 * s);
  geometry.labelTop = geometry.bottom + 8;
  geometry.minY = range.minY;
  geometry.maxY = range.maxY;
  return geometry;
}

bool BarBox::contains(double px, double py, double reach) const {
  return px >= left - reach && px <= left + width + reach && py >= top - reach && py <= top + height + reach;
}

BarBox trendBarBox(const TrendChartLayout& layout, const TrendPlotGeometry& geometry, int point, int bar,
                   int shownSeries, std::int64_t value) {
  const int k = std::max(1, shownSeries);
  const double group = k * layout.barWidth + (k - 1) * layout.barSpace;
  BarBox box;
  // The group is centred on the point. Two bars of 18 with a gap of 4 make 40, so they start 20
  // before the centre and 2 after it.
  box.left = geometry.x(point) - group / 2 + bar * (layout.barWidth + layout.barSpace);
  box.width = layout.barWidth;
  const double zero = geometry.y(0);
  const double end = geometry.y(static_cast<double>(value));
  // A negative value ends below the zero line, so the upper edge is whichever of the two is higher
  // on screen.
  box.top = std::min(zero, end);
  box.height = std::abs(zero - end);
  return box;
}

std::optional<int> nearestTrendPoint(const TrendPlotGeometry& geometry, double px, double reach) {
  const double slot = (geometry.right - geometry.left) / std::max(1, geometry.count);
  const int nearest = static_cast<int>(std::floor((px - geometry.left) / slot));
  // A pointer outside the plot is measured against the first or last point, and the reach then
  // decides.
  const int index = std::clamp(nearest, 0, geometry.count - 1);
  if (std::abs(geometry.x(index) - px) <= reach) return index;
  return std::nullopt;
}

DonutGeometry donutGeometry(double offeredWidth, double textScale) {
  DonutGeometry geometry;
  geometry.diameter = std::max(0.0, std::min(240 * std::max(1.0, textScale), offeredWidth - 34));
  geometry.hole = std::min(60 * textScale, 0.32 * geometry.diameter);
  // The hole is a radius. A diameter of 150 at scale 1 gives a hole of 48 and a ring of min(34, 75
  // - 48 - 8) = 19.
  geometry.ring = std::max(0.0, std::min(34 * textScale, geometry.diameter / 2 - geometry.hole - 8));
  return geometry;
}

QList<DonutSection> donutSections(const QList<std::int64_t>& shownValues) {
  QList<DonutSection> sections;
  double total = 0;
  for (std::int64_t value : shownValues) total += static_cast<double>(std::max<std::int64_t>(0, value));
  double start = 0;
  for (std::int64_t value : shownValues) {
    // Negative values count as 0 but keep their entry, so indexes match the input: 30, 0, 10 sweep
    // 270, 0 and 90 degrees.
    const double sweep = total > 0 ? 360.0 * static_cast<double>(std::max<std::int64_t>(0, value)) / total : 0;
    sections.append({start, sweep});
    start += sweep;
  }
  return sections;
}

std::optional<int> donutSectionAt(const QList<DonutSection>& sections, double dx, double dy, double inner,
                                  double outer) {
  const double radius = std::hypot(dx, dy);
  if (radius < inner || radius > outer) return std::nullopt;
  double angle = std::atan2(dy, dx) * 180 / std::numbers::pi;
  // atan2 gives -180 to 180, while sections run from 0 to 360, so -90 has to become 270.
  if (angle < 0) angle += 360;
  for (int i = 0; i < sections.size(); ++i) {
    const DonutSection& section = sections.at(i);
    // The end is left out, so a shared edge belongs to the later section alone.
    if (section.sweep > 0 && angle >= section.start && angle < section.start + section.sweep) return i;
  }
  return std::nullopt;
}

QString donutLegendText(const QString& label, std::int64_t value) { return label + kBullet + unitsText(value); }

QString donutItemText(const QString& label, std::int64_t value) {
  return label + QStringLiteral(": ") + unitsText(value);
}

QString donutPickedText(const QString& label, std::int64_t value, bool hidden) {
  return donutItemText(label, value) + (hidden ? QStringLiteral(" (hidden)") : QString());
}

QString donutTotalText(std::int64_t total) {
  return QString::number(total) + QLatin1Char('\n') +
         countWords(total, QStringLiteral("visible unit"), QStringLiteral("visible units"));
}

QString legendToggleToolTip(const QString& label, bool shown) {
  // Names the action, not the state, so a shown entry reads "Hide".
  return (shown ? QStringLiteral("Hide ") : QStringLiteral("Show ")) + label;
}

}  // namespace carvelo
