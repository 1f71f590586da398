/*
 * Checks two readers of wire dates: ledgerDayIso turns a calendar day into midnight UTC or throws
 * a FormatError, while ledgerUtcTimestamp returns no value for text it refuses.
 */
#include "ledger_wire/ledger_day.h"

#include "core/support/errors.h"
#include "qt_printers.h"

#include <gtest/gtest.h>

namespace carvelo::wire {
namespace ledger_day_test {

TEST(LedgerDay, OnlyRealCanonicalDaysOfTheSupportedYears) {
  const struct {
    Json value;
    const char* result;
  } cases[] = {
      {"2026-03-01", "2026-03-01T00:00:00.000Z"},
      {"1900-01-01", "1900-01-01T00:00:00.000Z"},
      {"2200-12-31", "2200-12-31T00:00:00.000Z"},
      {"2024-02-29", "2024-02-29T00:00:00.000Z"},
      {"2026-02-29", "Invalid ledger calendar date."},
      {"2201-01-01", "Invalid ledger calendar date."},
      {"1899-12-31", "Invalid ledger calendar date."},
      {"2026-13-01", "Invalid ledger calendar date."},
      {"2026-3-01", "Expected canonical ledger calendar date."},
      {"2026-03-01T00:00:00Z", "Expected canonical ledger calendar date."},
      {"2026-03-01\n", "Expected canonical ledger calendar date."},
      {20260301, "Expected canonical ledger calendar date."},
  };
  for (const auto& c : cases) {
    QString result;
    try {
      // Result and error message go into the same string, so one table covers both outcomes. The
      // messages separate a wrong shape, such as 2026-3-01 or a number, from a well-shaped day
      // that is not real or lies outside 1900 to 2200; 2026 is no leap year, so its 29 February is
      // invalid.
      result = ledgerDayIso(c.value);
    } catch (const FormatError& error) {
      result = error.message();
    }
    EXPECT_EQ(result, c.result) << c.value.dump();
  }
}

TEST(LedgerUtcTimestamp, UtcOnlyWithRealFields) {
  const struct {
    const char* text;
    bool valid;
  } cases[] = {
      {"2026-03-01T10:00:00Z", true},       {"2026-03-01T10:00:00.123456+00:00", true},
      {"2026-03-01T10:00:00+05:45", false}, {"2026-02-30T10:00:00Z", false},
      {"2026-03-01T24:00:00Z", false},      {"2026-03-01T10:00:00.1234567Z", false},
      {"2026-03-01 10:00:00Z", false},      {"2026-03-01T10:00:00Z\n", false},
  };
  // An offset of +00:00 counts as UTC. Six fraction digits pass and seven do not.
  for (const auto& c : cases) EXPECT_EQ(ledgerUtcTimestamp(c.text).has_value(), c.valid) << c.text;
}

}  // namespace ledger_day_test
}  // namespace carvelo::wire
