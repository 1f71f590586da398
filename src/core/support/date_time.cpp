/*
 * Keeps a date-time as one signed count of microseconds from 1970-01-01T00:00 plus a kind, and
 * works out the calendar fields from that count when asked. of() is the checked way in from
 * separate fields: utc() and wallClock() turn its refusal into an exception, while parseIso()
 * passes it on as nothing. Days and clock fields come from floored division, so values before 1970
 * read correctly too. parseCanonical() tests a text by parsing it and writing it back.
 */
#include "core/support/date_time.h"

#include "core/support/errors.h"

#include <QDateTime>
#include <QRegularExpression>

namespace carvelo {
namespace {

constexpr std::int64_t kMicrosPerSecond = 1000000LL;
constexpr std::int64_t kEpochJulianDay = 2440588;  // 1970-01-01

// C++ division rounds toward zero, so an inexact negative quotient comes out one too high. For -1
// microsecond and the length of a day, a / b is 0 but the floor is -1, which puts the value on
// 1969-12-31.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// For a positive b the result lies in 0 to b - 1, even when a is negative.
std::int64_t floorMod(std::int64_t a, std::int64_t b) { return a - floorDiv(a, b) * b; }

QString padded(qint64 value, int width) { return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0')); }

}  // namespace

std::optional<DateTime> DateTime::of(DateTimeKind kind, int year, int month, int day, int hour, int minute, int second,
                                     int microsecond) {
  const QDate date(year, month, day);
  if (!date.isValid() || date.year() != year) return std::nullopt;
  // Second 60 is refused, so a leap second cannot be represented.
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || microsecond < 0 ||
      microsecond > 999999) {
    return std::nullopt;
  }
  const std::int64_t days = date.toJulianDay() - kEpochJulianDay;
  const std::int64_t micros =
      days * kMicrosPerDay + ((hour * 60LL + minute) * 60LL + second) * kMicrosPerSecond + microsecond;
  return DateTime(micros, kind);
}

DateTime DateTime::utc(int year, int month, int day, int hour, int minute, int second, int microsecond) {
  auto value = of(DateTimeKind::utc, year, month, day, hour, minute, second, microsecond);
  if (!value) throw ArgumentError(QStringLiteral("Invalid calendar date or time."));
  return *value;
}

DateTime DateTime::wallClock(int year, int month, int day, int hour, int minute, int second, int microsecond) {
  auto value = of(DateTimeKind::wallClock, year, month, day, hour, minute, second, microsecond);
  if (!value) throw ArgumentError(QStringLiteral("Invalid calendar date or time."));
  return *value;
}

DateTime DateTime::fromFieldMicros(std::int64_t micros, DateTimeKind kind) { return DateTime(micros, kind); }

DateTime DateTime::nowUtc() {
  const QDateTime now = QDateTime::currentDateTimeUtc();
  // The clock is read in milliseconds, so the last three microsecond digits are zero and
  // toIsoString() writes a three-digit fraction.
  return DateTime(now.toMSecsSinceEpoch() * 1000, DateTimeKind::utc);
}

std::int64_t DateTime::dayNumber() const { return floorDiv(micros_, kMicrosPerDay); }

QDate DateTime::date() const { return QDate::fromJulianDay(kEpochJulianDay + dayNumber()); }

int DateTime::year() const { return date().year(); }
int DateTime::month() const { return date().month(); }
int DateTime::day() const { return date().day(); }

// Each clock field drops the larger units with floorMod, then divides by its own unit: at -1
// microsecond the remainder of the day is 86399999999, which gives hour 23.
int DateTime::hour() const { return static_cast<int>(floorMod(micros_, kMicrosPerDay) / (3600 * kMicrosPerSecond)); }
int DateTime::minute() const {
  return static_cast<int>(floorMod(micros_, 3600 * kMicrosPerSecond) / (60 * kMicrosPerSecond));
}
int DateTime::second() const { return static_cast<int>(floorMod(micros_, 60 * kMicrosPerSecond) / kMicrosPerSecond); }
int DateTime::microsecond() const { return static_cast<int>(floorMod(micros_, kMicrosPerSecond)); }

DateTime DateTime::addDays(std::int64_t days) const { return DateTime(micros_ + days * kMicrosPerDay, kind_); }

QString DateTime::toIsoString() const {
  const QDate d = date();
  const int micro = microsecond();
  QString text = padded(d.year(), 4) + QLatin1Char('-') + padded(d.month(), 2) + QLatin1Char('-') + padded(d.day(), 2) +
                 QLatin1Char('T') + padded(hour(), 2) + QLatin1Char(':') + padded(minute(), 2) + QLatin1Char(':') +
                 padded(second(), 2) + QLatin1Char('.') + padded(micro / 1000, 3);
  if (micro % 1000 != 0) text += padded(micro % 1000, 3);
  if (isUtc()) text += QLatin1Char('Z');
  return text;
}

std::optional<DateTime> DateTime::parseIso(QStringView text) {
  // Groups 1 to 3 are the date, 4 and 5 hour and minute, 6 the second, 7 the fraction, 8 the zone.
  // The pattern checks only the shape; of() checks the ranges.
  static const QRegularExpression pattern(
      QRegularExpression::anchoredPattern(QStringLiteral(R"((\d{4})-(\d{2})-(\d{2}))"
                                                         R"((?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d{1,6}))?)?)?)"
                                                         R"((Z|[+-]\d{2}(?::?\d{2})?)?)")));
  const auto match = pattern.match(text);
  if (!match.hasMatch()) return std::nullopt;
  const auto number = [&](int group) { return match.capturedView(group).toInt(); };
  const bool hasTime = match.hasCaptured(4);
  const QStringView zone = match.capturedView(8);
  // The pattern lets a zone follow a bare date, so that case is refused here.
  if (!hasTime && !zone.isEmpty()) return std::nullopt;
  int micro = 0;
  if (match.hasCaptured(7)) {
    QString fraction = match.captured(7);
    // Zeros go on the right to make the digits millionths: "5" becomes 500000, not 5.
    fraction = fraction.leftJustified(6, QLatin1Char('0'));
    micro = fraction.toInt();
  }
  const DateTimeKind kind = zone.isEmpty() ? DateTimeKind::wallClock : DateTimeKind::utc;
  auto value = of(kind, number(1), number(2), number(3), hasTime ? number(4) : 0, hasTime ? number(5) : 0,
                  match.hasCaptured(6) ? number(6) : 0, micro);
  if (!value) return std::nullopt;
  if (zone.size() > 1) {
    // An offset names local time east of UTC; subtract it to reach UTC.
    const int sign = zone.front() == QLatin1Char('-') ? -1 : 1;
    // 2024-01-01T00:30+05:30 gives the digits 0530, so 330 minutes are subtracted:
    // 2023-12-31T19:00Z.
    const QString digits = zone.mid(1).toString().remove(QLatin1Char(':'));
    const int hours = digits.left(2).toInt();
    const int minutes = digits.size() > 2 ? digits.mid(2, 2).toInt() : 0;
    if (minutes > 59) return std::nullopt;
    value = DateTime(value->micros_ - sign * (hours * 60LL + minutes) * 60 * kMicrosPerSecond, DateTimeKind::utc);
  }
  return value;
}

std::optional<DateTime> DateTime::parseCanonical(QStringView text) {
  auto value = parseIso(text);
  // A bare date, an offset or the fraction .120000 parses but is written back differently, so it
  // is refused.
  if (!value || value->toIsoString() != text) return std::nullopt;
  return value;
}

}  // namespace carvelo
