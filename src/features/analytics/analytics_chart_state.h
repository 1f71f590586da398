#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace carvelo {

// What a trend chart remembers while it is shown: the series hidden through
// the legend (by name) and the point picked for reading.
struct TrendChartState {
  QSet<QString> hidden;
  std::optional<int> picked;
  std::optional<QString> labelsKey;  // the labels joined with "|"

  friend bool operator==(const TrendChartState&, const TrendChartState&) = default;
};

// New data keeps the hidden series; other labels drop the picked point.
TrendChartState withTrendLabels(TrendChartState state, const QStringList& labels);
TrendChartState toggleTrendSeries(TrendChartState state, const QString& name);

// What a ring chart remembers: hidden items (by label), the item picked for
// reading and the item under the pointer, both as indexes of all items.
struct DonutState {
  QSet<QString> hidden;
  std::optional<int> picked;
  std::optional<int> touched;
  std::optional<QString> labelsKey;

  friend bool operator==(const DonutState&, const DonutState&) = default;
};

// Other labels start the chart afresh; the same labels keep everything.
DonutState withDonutLabels(DonutState state, const QStringList& labels);
// The legend flips an item, picks it and lets go of the touched one.
DonutState toggleDonutItem(DonutState state, int index, const QString& label);
// A pointer event over `item` (none off the ring); a tap ending over an
// item also picks it.
DonutState touchDonut(DonutState state, std::optional<int> item, bool tapEnded);

// The indexes of the items the ring shows: not hidden and above 0.
QList<int> shownDonutItems(const DonutState& state, const QStringList& labels, const QList<std::int64_t>& values);

}  // namespace carvelo
