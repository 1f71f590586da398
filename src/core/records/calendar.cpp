/*
 * Does the calendar arithmetic for expiry dates and report ranges. Dates are first reduced by
 * inventoryDay to midnight UTC of their calendar day, so that differences come out as whole days
 * and comparisons ignore the time of day. Batch lifetimes and report ranges both build on that
 * form.
 */
#include "core/records/calendar.h"

#include "core/support/errors.h"

#include <algorithm>

namespace carvelo {

DateTime inventoryDay(const DateTime& date) {
  const QDate day = date.date();
  return DateTime::utc(day.year(), day.month(), day.day());
}

QString recordDate(const DateTime& date) {
  const QDate day = date.date();
  return QStringLiteral("%1-%2-%3")
      .arg(day.year(), 4, 10, QLatin1Char('0'))
      .arg(day.month(), 2, 10, QLatin1Char('0'))
      .arg(day.day(), 2, 10, QLatin1Char('0'));
}

std::int64_t daysBetween(const DateTime& from, const DateTime& to) {
  // The division drops part days, so both ends should be midnights: 23:00 to 01:00 the next day
  // gives 0, while their inventory days give 1. A later "from" gives a negative count.
  return (to.fieldMicros() - from.fieldMicros()) / DateTime::kMicrosPerDay;
}

DateTime monthsAfter(const DateTime& date, int months) {
  const QDate day = date.date();
  // Months counted from year 0 so that carrying works for negative steps too.
  const std::int64_t index = static_cast<std::int64_t>(day.year()) * 12 + (day.month() - 1) + months;
  // Subtracting 11 makes the division round down below zero: index -1 gives year -1 and month 12.
  const int year = static_cast<int>(index >= 0 ? index / 12 : (index - 11) / 12);
  const int month = static_cast<int>(index - static_cast<std::int64_t>(year) * 12) + 1;
  const int length = QDate(year, month, 1).daysInMonth();
  // The day is cut to the length of the target month: 30 November 2023 plus 3 months gives index
  // 24289, so February 2024, and day 30 becomes 29.
  return DateTime::utc(year, month, std::min(day.day(), length));
}

QString toString(ReportingPeriod period) {
  // Indexed by the enum's value, so the names must keep its order.
  static const char* const names[] = {"daily", "weekly", "monthly", "yearly", "custom"};
  return QStringLiteral("ReportingPeriod.") + QLatin1String(names[static_cast<int>(period)]);
}

ReportRange ReportRange::forPeriod(const DateTime& referenceDate, ReportingPeriod period,
                                   const std::optional<DateTime>& start, const std::optional<DateTime>& end) {
  const DateTime referenceDay = inventoryDay(referenceDate);
  const QDate day = referenceDay.date();
  switch (period) {
    case ReportingPeriod::daily:
      return {referenceDay, period, referenceDay, referenceDay};
    case ReportingPeriod::weekly:
      // Weeks start on Monday, which Qt numbers 1: a Wednesday, 3, goes back two days.
      return {referenceDay, period, referenceDay.addDays(-(day.dayOfWeek() - 1)), referenceDay};
    case ReportingPeriod::monthly:
      return {referenceDay, period, DateTime::utc(day.year(), day.month(), 1), referenceDay};
    case ReportingPeriod::yearly:
      return {referenceDay, period, DateTime::utc(day.year(), 1, 1), referenceDay};
    case ReportingPeriod::custom:
      break;
  }
  if (!start || !end) throw ArgumentError(QStringLiteral("Custom ranges require both endpoints"));
  const DateTime s = inventoryDay(*start);
  DateTime e = inventoryDay(*end);
  // Tested before the end is cut, so a reversed range gets its own message.
  if (s.fieldMicros() > e.fieldMicros()) throw ArgumentError(QStringLiteral("Reversed custom range"));
  // With reference day 10, a range of 5 to 20 becomes 5 to 10, while 12 to 20 ends before it
  // starts and is refused next.
  if (e.fieldMicros() > referenceDay.fieldMicros()) e = referenceDay;
  if (s.fieldMicros() > e.fieldMicros()) throw ArgumentError(QStringLiteral("Range starts in future"));
  return {referenceDay, period, s, e};
}

bool ReportRange::contains(const DateTime& date) const {
  const std::int64_t day = inventoryDay(date).fieldMicros();
  // Both end days count in full, so 23:59 on the last day is still inside.
  return day >= start.fieldMicros() && day <= end.fieldMicros();
}

std::int64_t BatchLifecycle::remainingDays() const { return daysBetween(day_, inventoryDay(batch_.expiresAt)); }

bool BatchLifecycle::nearExpiry() const {
  if (remainingDays() < 0) return false;
  // The limit is three calendar months, not a fixed number of days, and the limit day itself
  // counts.
  return inventoryDay(batch_.expiresAt).fieldMicros() <= monthsAfter(day_, 3).fieldMicros();
}

std::int64_t BatchLifecycle::totalShelfLifeDays() const {
  const std::int64_t days = daysBetween(inventoryDay(batch_.manufacturedAt), inventoryDay(batch_.expiresAt));
  // An expiry before the manufacturing date gives 0 instead of a negative life.
  return std::clamp<std::int64_t>(days, 0, 2147483648LL);
}

std::int64_t MedicineBatch::remainingDays(const DateTime& day) const {
  return daysBetween(inventoryDay(day), inventoryDay(expiresAt));
}

// A batch is still available on its expiry day, when 0 days remain.
bool MedicineBatch::isAvailableAt(const DateTime& day) const { return quantity >= 1 && remainingDays(day) >= 0; }

}  // namespace carvelo
