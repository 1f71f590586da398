/*
 * Splits a report range into consecutive chart buckets. The range is first reduced to whole
 * calendar days, one step size is chosen for all of it, and a loop then walks forward, starting
 * each bucket where the one before it stopped.
 */
#include "core/queries/analytics_trend.h"

#include <algorithm>

namespace carvelo {
namespace {

enum class TrendStep { days, months, yearBlocks };

TrendStep trendStep(const ReportRange& range, const DateTime& start, const DateTime& end) {
  const bool longCustom = range.period == ReportingPeriod::custom && daysBetween(start, end) > 30;
  // Exactly two years still gets months: from 2024-03-01, an end of 2026-03-01 does and 2026-03-02
  // does not.
  if (longCustom && end.fieldMicros() > monthsAfter(start, 24).fieldMicros()) {
    return TrendStep::yearBlocks;
  }
  if (longCustom || range.period == ReportingPeriod::yearly) return TrendStep::months;
  return TrendStep::days;
}

QString twoDigits(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

}  // namespace

QList<TrendBucket> trendBuckets(const ReportRange& range) {
  const DateTime start = inventoryDay(range.start);
  const DateTime end = inventoryDay(range.end);
  const TrendStep step = trendStep(range, start, end);
  const int endYear = end.date().year();
  // Keeps the count to at most 127 blocks: 1900 to 2026 gives (126 + 127) / 127 = 1 year per
  // block, 1900 to 2027 gives 254 / 127 = 2.
  const int yearsPerBlock = step == TrendStep::yearBlocks ? (endYear - start.date().year() + 127) / 127 : 1;

  QList<TrendBucket> buckets;
  for (DateTime t = start; t.fieldMicros() <= end.fieldMicros();) {
    const QDate day = t.date();
    DateTime next;
    QString label;
    switch (step) {
      case TrendStep::yearBlocks:
        next = DateTime::utc(day.year() + yearsPerBlock, 1, 1);
        label = QString::number(day.year());
        if (yearsPerBlock > 1) {
          label += QChar(0x2013) + QString::number(std::min(endYear, day.year() + yearsPerBlock - 1));
        }
        break;
      case TrendStep::months:
        next = day.month() == 12 ? DateTime::utc(day.year() + 1, 1, 1) : DateTime::utc(day.year(), day.month() + 1, 1);
        label = QString::number(day.year()) + QLatin1Char('-') + twoDigits(day.month());
        break;
      case TrendStep::days:
        next = t.addDays(1);
        label = recordDate(t);
        break;
    }
    // A month bucket opened on 15 March ends on 31 March. The final bucket may overrun the range
    // and is cut back to its end.
    DateTime last = next.addDays(-1);
    if (last.fieldMicros() > end.fieldMicros()) last = end;
    buckets.append({t, last, label});
    t = next;
  }
  return buckets;
}

}  // namespace carvelo
