#pragma once

#include <QDate>
#include <QString>
#include <QStringView>

#include <compare>
#include <cstdint>
#include <optional>

namespace carvelo {

enum class DateTimeKind { utc, wallClock };

// A date-time of the records: calendar fields down to the microsecond and a
// kind (UTC or wall clock without zone). Fields are always read in the
// value's own kind; nothing ever converts between kinds or zones.
class DateTime {
 public:
  static constexpr std::int64_t kMicrosPerDay = 86400000000LL;

  // 1970-01-01T00:00:00.000Z.
  DateTime() = default;

  // Builds a value from valid fields; an impossible field is an ArgumentError.
  static DateTime utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int microsecond = 0);
  static DateTime wallClock(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                            int microsecond = 0);
  static std::optional<DateTime> of(DateTimeKind kind, int year, int month, int day, int hour = 0, int minute = 0,
                                    int second = 0, int microsecond = 0);

  // The value whose fields, read as UTC, lie `micros` after the epoch.
  static DateTime fromFieldMicros(std::int64_t micros, DateTimeKind kind);

  // The current instant in UTC.
  static DateTime nowUtc();

  int year() const;
  int month() const;
  int day() const;
  int hour() const;
  int minute() const;
  int second() const;
  int microsecond() const;
  DateTimeKind kind() const { return kind_; }
  bool isUtc() const { return kind_ == DateTimeKind::utc; }
  QDate date() const;

  // Microseconds from 1970-01-01T00:00 to these fields, both read in one kind.
  std::int64_t fieldMicros() const { return micros_; }

  // Whole calendar days from 1970-01-01 to this date's own day (negative
  // before it): the cheapest way to compare dates by their day.
  std::int64_t dayNumber() const;

  // The same fields `days` calendar days later (negative goes back).
  DateTime addDays(std::int64_t days) const;

  // The canonical text: YYYY-MM-DDTHH:MM:SS.mmm, three more digits only when
  // the microseconds are not all zero, then "Z" for a UTC value.
  QString toIsoString() const;

  // ISO-8601 text: a date, optionally "T" or " " and a time (seconds and a
  // fraction of up to six digits optional), optionally "Z" or an offset,
  // which turns the value into UTC. Anything else gives nothing.
  static std::optional<DateTime> parseIso(QStringView text);

  // Only the canonical text (parsing and writing back give the same text).
  static std::optional<DateTime> parseCanonical(QStringView text);

  friend bool operator==(const DateTime&, const DateTime&) = default;

 private:
  DateTime(std::int64_t micros, DateTimeKind kind) : micros_(micros), kind_(kind) {}

  std::int64_t micros_ = 0;
  DateTimeKind kind_ = DateTimeKind::utc;
};

}  // namespace carvelo
