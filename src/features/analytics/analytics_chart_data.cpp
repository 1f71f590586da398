/*
 * Turns report points and distributions into the parallel label and value lists the charts take.
 * Long distributions are cut down first, by leadingItems or ringSections, which share one ranking
 * so both pick the same items.
 */
#include "features/analytics/analytics_chart_data.h"

#include "core/support/wide_int.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace carvelo {

QStringList trendLabels(const QList<ReportPoint>& points) {
  QStringList labels;
  labels.reserve(points.size());
  for (const ReportPoint& point : points) labels.append(point.label);
  return labels;
}

QStringList distributionLabels(const QList<DistributionItem>& items) {
  QStringList labels;
  labels.reserve(items.size());
  for (const DistributionItem& item : items) labels.append(item.label);
  return labels;
}

QList<std::int64_t> distributionValues(const QList<DistributionItem>& items) {
  QList<std::int64_t> values;
  values.reserve(items.size());
  for (const DistributionItem& item : items) values.append(item.value);
  return values;
}

namespace {

// The positions of the `count` largest items, largest first; at equal
// values the earlier item first.
std::vector<qsizetype> leadingPositions(const QList<DistributionItem>& items, int count) {
  std::vector<qsizetype> order(static_cast<std::size_t>(items.size()));
  std::iota(order.begin(), order.end(), 0);
  // The clamp accepts a negative count or one past the end: 10 asked of 4 items ranks all 4.
  const auto leading = order.begin() + std::clamp<qsizetype>(count, 0, items.size());
  std::partial_sort(order.begin(), leading, order.end(), [&](qsizetype a, qsizetype b) {
    const std::int64_t left = items.at(a).value;
    const std::int64_t right = items.at(b).value;
    // The sort isn't stable, so equal values need the position to settle their order.
    return left != right ? left > right : a < b;
  });
  order.erase(leading, order.end());
  return order;
}

}  // namespace

QList<DistributionItem> leadingItems(const QList<DistributionItem>& items, int count) {
  QList<DistributionItem> leading;
  for (const qsizetype at : leadingPositions(items, count)) leading.append(items.at(at));
  return leading;
}

QList<DistributionItem> ringSections(const QList<DistributionItem>& items, int sections) {
  // One item too many is let through, because an "Other" standing for a single item would save no
  // section.
  if (items.size() <= sections + 1) return items;
  std::vector<qsizetype> shownAt = leadingPositions(items, sections);
  std::sort(shownAt.begin(), shownAt.end());
  QList<DistributionItem> shown;
  shown.reserve(static_cast<qsizetype>(shownAt.size()) + 1);
  // Summed in 128 bits, as 64 could overflow. Values 9, 1, 7, 2 with two sections keep 9 and 7,
  // and the rest is 19 - 16 = 3.
  Int128 rest = 0;
  for (const DistributionItem& item : items) rest += item.value;
  for (const qsizetype at : shownAt) {
    shown.append(items.at(at));
    rest -= items.at(at).value;
  }
  shown.append({kOtherSectionLabel, saturateToInt64(rest)});
  return shown;
}

}  // namespace carvelo
