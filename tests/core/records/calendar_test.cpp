/*
 * Checks the day arithmetic behind expiry and reports: reducing a DateTime to its calendar day,
 * stepping by months, building report ranges and judging a batch's remaining life. Year, month and
 * day are taken as written and the time of day is dropped. The near-expiry limit follows the same
 * clamped three-month step that the month tests cover.
 */
#include "core/records/calendar.h"

#include "core/support/errors.h"

#include <gtest/gtest.h>

using namespace carvelo;

namespace calendar_test {

DateTime day(int y, int m, int d) { return DateTime::utc(y, m, d); }

MedicineBatch batchExpiring(DateTime expiresAt, DateTime manufacturedAt = DateTime::utc(2025, 1, 1)) {
  MedicineBatch batch;
  batch.id = QStringLiteral("b1");
  batch.quantity = 5;
  batch.expiresAt = expiresAt;
  batch.manufacturedAt = manufacturedAt;
  return batch;
}

TEST(Calendar, InventoryDayAndRecordDateReadTheDatesOwnFields) {
  // Late evening on the wall clock: converting it to UTC could land on another day, so the fields
  // must be read directly.
  const DateTime evening = DateTime::wallClock(2026, 11, 10, 23, 59, 59, 999999);
  EXPECT_EQ(inventoryDay(evening), day(2026, 11, 10));
  EXPECT_EQ(inventoryDay(day(2026, 11, 10)), day(2026, 11, 10));
  EXPECT_EQ(recordDate(evening), "2026-11-10");
  EXPECT_EQ(recordDate(DateTime::utc(2026, 3, 5, 23)), "2026-03-05");
  EXPECT_EQ(recordDate(DateTime::utc(999, 12, 31)), "0999-12-31");
}

TEST(Calendar, MonthStepClampsToTheTargetMonth) {
  struct Case {
    DateTime from;
    int months;
    DateTime expected;
  };
  // The day of month is kept when the target month has it and otherwise becomes that month's last
  // day: January 31 plus 1 is February 28, or 29 in 2024. Steps may cross years: January 2026
  // minus 25 is December 2023. A step of 0 still drops the time.
  const Case cases[] = {
      {day(2026, 1, 31), 1, day(2026, 2, 28)},
      {day(2024, 1, 31), 1, day(2024, 2, 29)},
      {day(2026, 11, 30), 3, day(2027, 2, 28)},
      {day(2027, 11, 30), 3, day(2028, 2, 29)},
      {day(2026, 8, 31), 3, day(2026, 11, 30)},
      {day(2026, 5, 31), -3, day(2026, 2, 28)},
      {day(2024, 5, 31), -3, day(2024, 2, 29)},
      {day(2026, 1, 15), -1, day(2025, 12, 15)},
      {day(2026, 1, 15), -25, day(2023, 12, 15)},
      {day(2026, 12, 15), 1, day(2027, 1, 15)},
      {DateTime::wallClock(2026, 1, 31, 22), 0, day(2026, 1, 31)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(monthsAfter(c.from, c.months), c.expected) << c.from.toIsoString().toStdString() << " + " << c.months;
  }
  // Without a count the step is three months.
  EXPECT_EQ(addMonthsClamped(day(2026, 11, 30)), day(2027, 2, 28));
}

TEST(Calendar, ReportRangesOfFixedPeriods) {
  struct Case {
    DateTime reference;
    ReportingPeriod period;
    DateTime start;
  };
  const Case cases[] = {
      {day(2026, 12, 14), ReportingPeriod::weekly, day(2026, 12, 14)},  // a Monday
      {day(2026, 12, 20), ReportingPeriod::weekly, day(2026, 12, 14)},  // a Sunday
      {day(2026, 12, 1), ReportingPeriod::monthly, day(2026, 12, 1)},
      {day(2026, 12, 14), ReportingPeriod::monthly, day(2026, 12, 1)},
      {day(2026, 1, 1), ReportingPeriod::yearly, day(2026, 1, 1)},
      {day(2026, 12, 14), ReportingPeriod::yearly, day(2026, 1, 1)},
      {DateTime::wallClock(2026, 12, 14, 18), ReportingPeriod::daily, day(2026, 12, 14)},
  };
  for (const Case& c : cases) {
    // The endpoints in 2000 and 2001 have no effect on a fixed period. The range ends on the
    // reference day, not at the end of the week, month or year. Weeks start on Monday: Sunday
    // December 20 goes back to December 14.
    const ReportRange range = ReportRange::forPeriod(c.reference, c.period, day(2000, 1, 1), day(2001, 1, 1));
    EXPECT_EQ(range.start, c.start) << toString(c.period).toStdString();
    EXPECT_EQ(range.end, inventoryDay(c.reference));
    EXPECT_EQ(range.referenceDay, inventoryDay(c.reference));
  }
  EXPECT_EQ(toString(ReportingPeriod::custom), "ReportingPeriod.custom");
}

TEST(Calendar, CustomRangesClampAndRefuseInOrder) {
  const DateTime reference = day(2026, 12, 14);
  const ReportRange clamped =
      ReportRange::forPeriod(reference, ReportingPeriod::custom, day(2026, 12, 1), day(2027, 1, 5));
  EXPECT_EQ(clamped.start, day(2026, 12, 1));
  EXPECT_EQ(clamped.end, reference);

  const auto refusal = [&](std::optional<DateTime> start, std::optional<DateTime> end) {
    try {
      ReportRange::forPeriod(reference, ReportingPeriod::custom, start, end);
    } catch (const ArgumentError& error) {
      return error.message();
    }
    return QStringLiteral("accepted");
  };
  EXPECT_EQ(refusal(std::nullopt, reference), "Custom ranges require both endpoints");
  EXPECT_EQ(refusal(reference, std::nullopt), "Custom ranges require both endpoints");
  EXPECT_EQ(refusal(day(2026, 12, 15), day(2026, 12, 20)), "Range starts in future");
  // The reversal check comes before the future check, as this range fails both. It uses the end as
  // given: December 15 to 20 above would look reversed had its end already been cut back to
  // December 14.
  EXPECT_EQ(refusal(day(2027, 2, 1), day(2027, 1, 1)), "Reversed custom range");
  EXPECT_EQ(refusal(day(2026, 12, 10), day(2026, 12, 9)), "Reversed custom range");
  // Days are compared, not times, so 23:00 against midnight of the same day isn't reversed.
  EXPECT_EQ(refusal(DateTime::wallClock(2026, 12, 9, 23), day(2026, 12, 9)), "accepted");
}

TEST(Calendar, ContainsIncludesBothEndsAndIgnoresTimeAndKind) {
  const ReportRange range =
      ReportRange::forPeriod(day(2026, 12, 14), ReportingPeriod::custom, day(2026, 12, 1), day(2026, 12, 14));
  EXPECT_TRUE(range.contains(DateTime::wallClock(2026, 12, 1, 0, 0)));
  EXPECT_TRUE(range.contains(DateTime::wallClock(2026, 12, 14, 23, 59)));
  EXPECT_TRUE(range.contains(DateTime::utc(2026, 12, 14, 23, 59)));
  EXPECT_FALSE(range.contains(DateTime::wallClock(2026, 11, 30, 23, 59)));
  EXPECT_FALSE(range.contains(day(2026, 12, 15)));
}

TEST(Calendar, BatchLifecycleCountsDaysAndNearExpiry) {
  const DateTime today = day(2026, 11, 30);
  // Three months from November 30 clamps to February 28, which is still near expiry; March 1 is
  // not. Likewise August 31 reaches November 30 below.
  EXPECT_TRUE(BatchLifecycle(batchExpiring(day(2027, 2, 28)), today).nearExpiry());
  EXPECT_FALSE(BatchLifecycle(batchExpiring(day(2027, 3, 1)), today).nearExpiry());
  EXPECT_TRUE(BatchLifecycle(batchExpiring(today), today).nearExpiry());
  EXPECT_EQ(BatchLifecycle(batchExpiring(today), today).remainingDays(), 0);
  const BatchLifecycle expired(batchExpiring(day(2026, 11, 29)), today);
  EXPECT_EQ(expired.remainingDays(), -1);
  // A batch already past its day is not near expiry, so the two states don't overlap.
  EXPECT_FALSE(expired.nearExpiry());
  EXPECT_TRUE(BatchLifecycle(batchExpiring(day(2026, 11, 30)), day(2026, 8, 31)).nearExpiry());
  EXPECT_FALSE(BatchLifecycle(batchExpiring(day(2026, 12, 1)), day(2026, 8, 31)).nearExpiry());
}

TEST(Calendar, ShelfLifeIsNeverNegative) {
  EXPECT_EQ(BatchLifecycle(batchExpiring(day(2026, 1, 11), day(2026, 1, 1)), day(2026, 1, 1)).totalShelfLifeDays(), 10);
  // Expiry before manufacture gives 0 instead of -31.
  EXPECT_EQ(BatchLifecycle(batchExpiring(day(2026, 1, 1), day(2026, 2, 1)), day(2026, 1, 1)).totalShelfLifeDays(), 0);
}

TEST(Calendar, BatchAvailabilityEndsAfterItsExpiryDay) {
  // Expires at 08:00, but the batch stays available for the whole day: 0 days remain at 23:59 and
  // -1 the next day.
  MedicineBatch batch = batchExpiring(DateTime::wallClock(2026, 11, 10, 8));
  EXPECT_EQ(batch.remainingDays(DateTime::wallClock(2026, 11, 10, 23, 59)), 0);
  EXPECT_TRUE(batch.isAvailableAt(day(2026, 11, 10)));
  EXPECT_EQ(batch.remainingDays(day(2026, 11, 11)), -1);
  EXPECT_FALSE(batch.isAvailableAt(day(2026, 11, 11)));
  // Without units the batch is unavailable even long before its expiry.
  batch.quantity = 0;
  EXPECT_FALSE(batch.isAvailableAt(day(2026, 1, 1)));
}

}  // namespace calendar_test
