/*
 * Pins how DateTime values are built, written and read back. Texts go through two readers:
 * parseIso takes several ISO spellings and turns any offset into UTC, while parseCanonical takes
 * only the spelling that toIsoString writes. Kind, UTC or wall clock, belongs to the value and
 * shows in the text as a trailing Z or its absence. Impossible dates and times give an empty
 * result instead of rolling over.
 */
#include "core/support/date_time.h"

#include <gtest/gtest.h>

using carvelo::DateTime;
using carvelo::DateTimeKind;

TEST(DateTime, CanonicalTextKeepsKindAndOnlyNeededMicroseconds) {
  EXPECT_EQ(DateTime::utc(2026, 11, 10).toIsoString(), "2026-11-10T00:00:00.000Z");
  EXPECT_EQ(DateTime::wallClock(2026, 11, 10, 23, 59).toIsoString(), "2026-11-10T23:59:00.000");
  // 6000 microseconds are 6 whole milliseconds, so three digits suffice; the 6007 below needs all
  // six.
  EXPECT_EQ(DateTime::utc(2026, 1, 2, 3, 4, 5, 6000).toIsoString(), "2026-01-02T03:04:05.006Z");
  EXPECT_EQ(DateTime::utc(2026, 1, 2, 3, 4, 5, 6007).toIsoString(), "2026-01-02T03:04:05.006007Z");
  EXPECT_EQ(DateTime::utc(999, 12, 31).toIsoString(), "0999-12-31T00:00:00.000Z");
}

TEST(DateTime, ImpossibleFieldsAreRefused) {
  // The factory returns a result that tests false for fields no calendar day or clock has, such as
  // 30 February or hour 24.
  EXPECT_FALSE(DateTime::of(DateTimeKind::utc, 2026, 2, 30));
  EXPECT_FALSE(DateTime::of(DateTimeKind::utc, 2026, 13, 1));
  EXPECT_FALSE(DateTime::of(DateTimeKind::utc, 2026, 1, 1, 24));
  EXPECT_TRUE(DateTime::of(DateTimeKind::utc, 2024, 2, 29));
}

TEST(DateTime, ParseIsoReadsCommonFormsAndOffsetsAsUtc) {
  struct Case {
    const char* text;
    const char* canonical;  // nullptr: refused
  };
  // Offsets are subtracted to reach UTC: 05:45 at +05:45 is 00:00Z, and 00:00 at -01:00 is 01:00Z.
  // Text without zone or offset stays wall clock, and a zone after a bare date is refused.
  const Case cases[] = {
      {"2026-11-10", "2026-11-10T00:00:00.000"},
      {"2026-11-10T08:15:00Z", "2026-11-10T08:15:00.000Z"},
      {"2026-11-10T08:15:00.5Z", "2026-11-10T08:15:00.500Z"},
      {"2026-11-10 08:15", "2026-11-10T08:15:00.000"},
      {"2026-11-10T05:45:00+05:45", "2026-11-10T00:00:00.000Z"},
      {"2026-11-10T00:00:00-01:00", "2026-11-10T01:00:00.000Z"},
      {"2026-02-30", nullptr},
      {"2026-11-10Z", nullptr},
      {"10/11/2026", nullptr},
      {"2026-11-10T00:00:00.000Z\n", nullptr},
  };
  for (const Case& c : cases) {
    const auto parsed = DateTime::parseIso(QString::fromUtf8(c.text));
    if (c.canonical == nullptr) {
      EXPECT_FALSE(parsed) << c.text;
    } else {
      // ASSERT ends the test here, so the dereference below cannot meet an empty result.
      ASSERT_TRUE(parsed) << c.text;
      EXPECT_EQ(parsed->toIsoString(), c.canonical) << c.text;
    }
  }
}

TEST(DateTime, ParseCanonicalAcceptsOnlyWhatItWrites) {
  EXPECT_TRUE(DateTime::parseCanonical(u"2026-11-10T00:00:00.000Z"));
  EXPECT_TRUE(DateTime::parseCanonical(u"2026-11-10T00:00:00.000"));
  EXPECT_TRUE(DateTime::parseCanonical(u"2026-11-10T00:00:00.000001Z"));
  EXPECT_FALSE(DateTime::parseCanonical(u"2026-11-10"));
  EXPECT_FALSE(DateTime::parseCanonical(u"2026-11-10T00:00:00Z"));
  // Six fraction digits are canonical only when the last three are not all zero.
  EXPECT_FALSE(DateTime::parseCanonical(u"2026-11-10T00:00:00.000000Z"));
  EXPECT_FALSE(DateTime::parseCanonical(u"2026-11-10T00:00:00.000+00:00"));
}

TEST(DateTime, FieldsReadBackAcrossEpochAndKinds) {
  // A moment before 1970 with every field nonzero would expose a division that rounds negative
  // counts toward zero.
  const DateTime before = DateTime::wallClock(1950, 6, 15, 13, 14, 15, 161718);
  EXPECT_EQ(before.year(), 1950);
  EXPECT_EQ(before.month(), 6);
  EXPECT_EQ(before.day(), 15);
  EXPECT_EQ(before.hour(), 13);
  EXPECT_EQ(before.minute(), 14);
  EXPECT_EQ(before.second(), 15);
  EXPECT_EQ(before.microsecond(), 161718);
  EXPECT_FALSE(before.isUtc());
  // Equal fields of different kinds are still different values.
  EXPECT_NE(DateTime::utc(2026, 1, 1), DateTime::wallClock(2026, 1, 1));
  EXPECT_EQ(DateTime::utc(2026, 2, 28).addDays(1), DateTime::utc(2026, 3, 1));
}
