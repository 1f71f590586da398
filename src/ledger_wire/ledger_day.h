#pragma once

#include "core/support/date_time.h"
#include "core/support/json.h"

#include <QString>

#include <optional>

// The calendar dates and UTC timestamps of the hosted ledger.
namespace carvelo::wire {

// A canonical ledger calendar date: "YYYY-MM-DD" naming a real day of the
// years 1900 to 2200; the result is midnight UTC of that day. FormatError
// "Expected canonical ledger calendar date." for anything but that shape,
// "Invalid ledger calendar date." for an impossible or out-of-range day.
DateTime ledgerDay(const Json& value);

// The ISO text of midnight UTC of a canonical ledger calendar date
// ("2026-03-01" -> "2026-03-01T00:00:00.000Z"); the errors of ledgerDay.
QString ledgerDayIso(const Json& value);

// The "YYYY-MM-DD" of the calendar day an ISO date-time text names, or
// nothing when the text does not parse.
std::optional<QString> calendarDayOf(const QString& isoText);

// A UTC timestamp of the ledger: YYYY-MM-DDTHH:MM:SS, an optional fraction
// of one to six digits, then "Z" or "+00:00", naming a real instant (no 30
// February, no hour 24). Nothing otherwise.
std::optional<DateTime> ledgerUtcTimestamp(const QString& text);

}  // namespace carvelo::wire
