/*
 * Feeds JSON values to calendarDate and checks that each gives a plain day text or is refused with
 * the expected problem.
 */
#include "ledger_wire/calendar_date.h"

#include "ledger_wire/qt_printers.h"

#include <gtest/gtest.h>

using namespace carvelo;
using namespace carvelo::wire;

TEST(CommandCalendarDate, CommandCalendarFieldsBecomePlainDates) {
  const struct {
    Json value;
    // A time part is dropped without moving the day, so 23:59:59.123456Z still gives 2026-01-31,
    // while a +05:45 offset is refused as notADate.
    const char* date;  // nullptr: refused
    // Compared for refused rows alone, so accepted rows leave it value-initialised.
    CalendarDateProblem problem;
  } cases[] = {
      {"2026-01-31", "2026-01-31", {}},
      {"2026-01-31T23:59:59.123456Z", "2026-01-31", {}},
      {"2026-01-31T00:00:00.000", "2026-01-31", {}},
      {"2026-01-31T10:00:00+05:45", nullptr, CalendarDateProblem::notADate},
      {"2026-01-31\n", nullptr, CalendarDateProblem::notADate},
      {20260131, nullptr, CalendarDateProblem::notADate},
      {"2201-01-01", nullptr, CalendarDateProblem::outOfRange},
      {"2026-02-30", nullptr, CalendarDateProblem::outOfRange},
      {"2026-01-31T24:00:00Z", nullptr, CalendarDateProblem::outOfRange},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.dump());
    const CalendarDate read = calendarDate(c.value);
    if (c.date) {
      EXPECT_EQ(read.date, QString::fromLatin1(c.date));
    } else {
      EXPECT_FALSE(read.date.has_value());
      EXPECT_EQ(read.problem, c.problem);
    }
  }
}
