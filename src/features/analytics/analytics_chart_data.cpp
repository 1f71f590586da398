#include "features/analytics/analytics_chart_data.h"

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

}  // namespace carvelo
