/*
 * Reads a calendar field in two stages: one pattern settles the form, then day, year and time
 * checks settle the value, so a failure tells which stage refused it.
 */
#include "ledger_wire/calendar_date.h"

#include <QDate>
#include <QRegularExpression>

namespace carvelo::wire {

namespace {

// ASCII digits only: "\d" would also take other scripts' digits.
const QRegularExpression& calendarPattern() {
  static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
      QStringLiteral("([0-9]{4})-([0-9]{2})-([0-9]{2})(?:T([0-9]{2}):([0-9]{2}):([0-9]{2})(?:\\.[0-9]{1,6})?Z?)?")));
  return pattern;
}

int field(const QRegularExpressionMatch& match, int group) { return match.captured(group).toInt(); }

bool realDay(const QRegularExpressionMatch& match) {
  return QDate::isValid(field(match, 1), field(match, 2), field(match, 3));
}

bool realTime(const QRegularExpressionMatch& match) {
  return field(match, 4) <= 23 && field(match, 5) <= 59 && field(match, 6) <= 59;
}

bool inYears(const QRegularExpressionMatch& match) {
  const int year = field(match, 1);
  return year >= kFirstLedgerYear && year <= kLastLedgerYear;
}

}  // namespace

CalendarDate calendarDate(const Json& value) {
  if (!value.is_string()) return {};
  const QString text = QString::fromStdString(value.get<std::string>());
  const QRegularExpressionMatch match = calendarPattern().match(text);
  if (!match.hasMatch()) return {};
  const bool timed = match.capturedLength(4) > 0;
  // "2023-02-29" has the right form but is no real day, so it ends here, as does a time of
  // 23:59:60.
  if (!realDay(match) || !inYears(match) || (timed && !realTime(match))) {
    return {std::nullopt, CalendarDateProblem::outOfRange};
  }
  // Any time of day is cut off without shifting the day. The problem value carries no meaning once
  // a date is set.
  return {text.left(10), CalendarDateProblem::notADate};
}

}  // namespace carvelo::wire
