#pragma once

#include "core/queries/analytics_report.h"

#include <QList>
#include <QStringList>

#include <cstdint>

namespace carvelo {

// The rows the analytics charts take from report points and distributions.

QStringList trendLabels(const QList<ReportPoint>& points);

template <typename Read>
QList<std::int64_t> trendValues(const QList<ReportPoint>& points, Read read) {
  QList<std::int64_t> values;
  values.reserve(points.size());
  for (const ReportPoint& point : points) values.append(read(point));
  return values;
}

QStringList distributionLabels(const QList<DistributionItem>& items);
QList<std::int64_t> distributionValues(const QList<DistributionItem>& items);

// Charts over the whole catalogue rank its medicines and show the leading
// ones, so a shop of thousands reads like one of a few: the inventory ring
// its largest sections and one "Other" for the rest (each section then has
// a palette colour of its own), the top-selling chart a short top list.
inline constexpr int kInventoryRingSections = 5;
inline constexpr int kTopSellersShown = 10;
inline const QString kOtherSectionLabel = QStringLiteral("Other");

// The `count` largest items, largest first; at equal values the earlier
// item first.
QList<DistributionItem> leadingItems(const QList<DistributionItem>& items, int count);
// Every item when there are at most `sections` + 1; else the `sections`
// largest (as leadingItems picks them) in their own order, then "Other"
// holding the sum of the rest.
QList<DistributionItem> ringSections(const QList<DistributionItem>& items, int sections);

}  // namespace carvelo
