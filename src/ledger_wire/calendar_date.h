#pragma once

#include "core/support/json.h"

#include <QString>

#include <optional>

// The calendar fields of a ledger command (batch and purchase dates, an
// expense's date), which travel as plain dates.
namespace carvelo::wire {

// The years a ledger date may fall in.
inline constexpr int kFirstLedgerYear = 1900;
inline constexpr int kLastLedgerYear = 2200;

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
