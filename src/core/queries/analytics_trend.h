#pragma once

#include "core/records/calendar.h"
#include "core/support/date_time.h"

#include <QList>
#include <QString>

namespace carvelo {

// One bucket of a report's trend: the calendar days from `start` to `end`,
// both included, and the label the charts show for it.
struct TrendBucket {
  DateTime start;
  DateTime end;
  QString label;

  friend bool operator==(const TrendBucket&, const TrendBucket&) = default;
};

// Cuts a range into consecutive buckets: days for short ranges ("2026-11-10"),
// months for the yearly period and custom ranges longer than 31 days up to
// two years ("2026-03"), and otherwise blocks of years, one year each for
// spans under 127 years ("2024"), longer blocks beyond ("1900–2026"). The
// first bucket starts on the range's first day and the last ends on its last
// day, so either may be partial. Labels never depend on the locale.
QList<TrendBucket> trendBuckets(const ReportRange& range);

}  // namespace carvelo
