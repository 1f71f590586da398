#pragma once

#include "core/support/json.h"

#include <QString>
#include <QStringView>

#include <optional>

// The date and time texts a ledger command carries.
namespace carvelo::wire {

// An explicit UTC instant: "YYYY-MM-DDTHH:MM:SS", up to six fraction digits,
// then "Z" or "+00:00", naming a real calendar day and time of day. Any other
// offset is refused, so two devices never order the same instant apart.
bool isUtcTimestamp(QStringView text);

// "YYYY-MM-DD" naming a real date in the years 1900 to 2200.
bool isBusinessDate(QStringView text);

// A command's calendar field: "YYYY-MM-DD", optionally followed by a time
// of day without a numeric offset ("Z" allowed).
enum class CalendarDateProblem {
  notADate,    // not text of that form
  outOfRange,  // no such day or time, or a year outside 1900 to 2200
};

struct CalendarDate {
  std::optional<QString> date;  // "YYYY-MM-DD" when readable
  CalendarDateProblem problem = CalendarDateProblem::notADate;
};

CalendarDate calendarDate(const Json& value);

}  // namespace carvelo::wire
