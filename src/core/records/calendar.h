#pragma once

#include "core/records/records.h"
#include "core/support/date_time.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace carvelo {

// Calendar arithmetic every dated figure rests on. Pure functions: no clock
// and no time zone is ever consulted here.

// Midnight UTC of the date's own year, month and day.
DateTime inventoryDay(const DateTime& date);

// "YYYY-MM-DD" from the date's own fields.
QString recordDate(const DateTime& date);

// Whole days from one calendar day to another (truncated toward zero).
std::int64_t daysBetween(const DateTime& from, const DateTime& to);

// The calendar day `months` months after the date, its day clamped to the
// target month's length (31 January + 1 month is 28 or 29 February).
DateTime monthsAfter(const DateTime& date, int months);

// The near-expiry limit of the dashboard: three months ahead, clamped.
inline DateTime addMonthsClamped(const DateTime& date) { return monthsAfter(date, 3); }

enum class ReportingPeriod { daily, weekly, monthly, yearly, custom };

// "ReportingPeriod." and the value name.
QString toString(ReportingPeriod period);

// The inclusive range of calendar days a period covers as seen from a day.
struct ReportRange {
  DateTime referenceDay;
  ReportingPeriod period = ReportingPeriod::daily;
  DateTime start;
  DateTime end;

  // Custom ranges need both ends; an ArgumentError carries one of
  // "Custom ranges require both endpoints", "Reversed custom range" or
  // "Range starts in future". Other periods ignore the given ends.
  static ReportRange forPeriod(const DateTime& referenceDate, ReportingPeriod period,
                               const std::optional<DateTime>& start = std::nullopt,
                               const std::optional<DateTime>& end = std::nullopt);

  bool contains(const DateTime& date) const;

  friend bool operator==(const ReportRange&, const ReportRange&) = default;
};

// A batch seen from one calendar day; never looks at the quantity.
class BatchLifecycle {
 public:
  BatchLifecycle(MedicineBatch batch, DateTime day) : batch_(std::move(batch)), day_(day) {}

  const MedicineBatch& batch() const { return batch_; }
  const DateTime& day() const { return day_; }

  // Negative once expired, 0 on the expiry day.
  std::int64_t remainingDays() const;
  // Not expired and expiring on or before the day three months ahead.
  bool nearExpiry() const;
  // Manufacture to expiry, clamped to 0..2147483648.
  std::int64_t totalShelfLifeDays() const;

 private:
  MedicineBatch batch_;
  DateTime day_;
};

}  // namespace carvelo
