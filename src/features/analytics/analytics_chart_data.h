#pragma once

#include "core/models/analytics_report.h"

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

}  // namespace carvelo
