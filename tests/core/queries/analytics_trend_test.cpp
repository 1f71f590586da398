/*
 * Cuts report ranges into chart buckets with trendBuckets and pins the step it picks: days for
 * short ranges, then months, single years and blocks of two years. Preset periods are built from a
 * reference date, custom ones from explicit ends, and the result is compared by label, by bounds
 * or as whole buckets. Both ends of a bucket are inclusive calendar days, so neighbours must lie
 * exactly one day apart and the outer buckets are clipped to the range.
 */
#include "core/queries/analytics_trend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace carvelo;

namespace analytics_trend_test {

DateTime day(int y, int m, int d) { return DateTime::utc(y, m, d); }

ReportRange custom(DateTime reference, DateTime start, DateTime end) {
  return ReportRange::forPeriod(reference, ReportingPeriod::custom, start, end);
}

// Reduces buckets to their labels as std::string, so a whole series compares with plain literals
// in one expectation.
std::vector<std::string> labels(const QList<TrendBucket>& buckets) {
  std::vector<std::string> result;
  for (const TrendBucket& bucket : buckets) result.push_back(bucket.label.toStdString());
  return result;
}

TEST(AnalyticsTrend, ShortPeriodsGiveOneBucketPerDay) {
  // 2026-11-15 is a Sunday.
  const DateTime sunday = DateTime::wallClock(2026, 11, 15, 22, 45);
  // The reference is 22:45 wall clock, yet the bucket equals plain UTC days: the time of day is
  // dropped.
  const auto daily = trendBuckets(ReportRange::forPeriod(sunday, ReportingPeriod::daily));
  ASSERT_EQ(daily.size(), 1);
  EXPECT_EQ(daily[0], (TrendBucket{day(2026, 11, 15), day(2026, 11, 15), "2026-11-15"}));

  // The week runs Monday to Sunday, so a Sunday reference gives all seven days, 9 to 15 November.
  const auto weekly = trendBuckets(ReportRange::forPeriod(sunday, ReportingPeriod::weekly));
  EXPECT_EQ(labels(weekly), (std::vector<std::string>{"2026-11-09", "2026-11-10", "2026-11-11", "2026-11-12",
                                                      "2026-11-13", "2026-11-14", "2026-11-15"}));

  // The month stops at the reference day: 15 buckets, not 30.
  const auto monthly = trendBuckets(ReportRange::forPeriod(sunday, ReportingPeriod::monthly));
  ASSERT_EQ(monthly.size(), 15);
  EXPECT_EQ(monthly.front().label, "2026-11-01");
  EXPECT_EQ(monthly.back().label, "2026-11-15");
  for (const TrendBucket& bucket : monthly) EXPECT_EQ(bucket.start, bucket.end);
}

TEST(AnalyticsTrend, YearlyPeriodGivesMonthsUpToTheReferenceDay) {
  const auto buckets = trendBuckets(ReportRange::forPeriod(day(2026, 11, 10), ReportingPeriod::yearly));
  EXPECT_EQ(labels(buckets), (std::vector<std::string>{"2026-01", "2026-02", "2026-03", "2026-04", "2026-05", "2026-06",
                                                       "2026-07", "2026-08", "2026-09", "2026-10", "2026-11"}));
  // Inner months run to their real last day, here 28 February; the final one is cut at the
  // reference day, 10 November.
  EXPECT_EQ(buckets[1].start, day(2026, 2, 1));
  EXPECT_EQ(buckets[1].end, day(2026, 2, 28));
  EXPECT_EQ(buckets.back().start, day(2026, 11, 1));
  EXPECT_EQ(buckets.back().end, day(2026, 11, 10));

  const auto firstDay = trendBuckets(ReportRange::forPeriod(day(2026, 1, 1), ReportingPeriod::yearly));
  EXPECT_EQ(labels(firstDay), (std::vector<std::string>{"2026-01"}));
}

TEST(AnalyticsTrend, CustomRangesChooseTheirStepByLength) {
  const DateTime reference = day(2026, 11, 10);
  struct Case {
    DateTime start;
    DateTime end;
    qsizetype count;
    const char* first;
    const char* last;
  };
  // Each pair of neighbouring cases sits on both sides of a switch in step. The counts include
  // both end buckets: November 2024 to November 2026 is 25 months, and 1898 to 2026 is 129
  // calendar years, so 65 blocks of two.
  const Case cases[] = {
      // 30 whole days apart: still days.
      {day(2026, 10, 1), day(2026, 10, 31), 31, "2026-10-01", "2026-10-31"},
      // One day more: months, the first one partial.
      {day(2026, 9, 15), day(2026, 10, 16), 2, "2026-09", "2026-10"},
      // Exactly 24 months: months.
      {day(2024, 11, 10), day(2026, 11, 10), 25, "2024-11", "2026-11"},
      // A day beyond 24 months: single years.
      {day(2024, 11, 9), day(2026, 11, 10), 3, "2024", "2026"},
      // Everything ever recorded.
      {day(1900, 1, 1), day(2026, 11, 10), 127, "1900", "2026"},
      // 128 years apart: blocks of two, the last capped at the end year.
      {day(1898, 6, 15), day(2026, 11, 10), 65, "1898\u20131899", "2026\u20132026"},
  };
  for (const Case& c : cases) {
    const auto buckets = trendBuckets(custom(reference, c.start, c.end));
    // A wrong count must end the test here, because front() and back() below need a non-empty
    // list.
    ASSERT_EQ(buckets.size(), c.count) << c.first;
    EXPECT_EQ(buckets.front().label, QString::fromUtf8(c.first));
    EXPECT_EQ(buckets.back().label, QString::fromUtf8(c.last));
    // The outer buckets keep the exact ends of the range, even when their label names a whole
    // month or year.
    EXPECT_EQ(buckets.front().start, c.start);
    EXPECT_EQ(buckets.back().end, c.end);
    // Consecutive buckets leave no day out and overlap nowhere.
    for (qsizetype i = 1; i < buckets.size(); ++i) {
      EXPECT_EQ(buckets[i].start, buckets[i - 1].end.addDays(1)) << buckets[i].label.toStdString();
    }
  }
}

TEST(AnalyticsTrend, YearBlocksRunFromTheFirstOfJanuary) {
  const auto years = trendBuckets(custom(day(2026, 11, 10), day(2024, 11, 9), day(2026, 11, 10)));
  ASSERT_EQ(years.size(), 3);
  EXPECT_EQ(years[0], (TrendBucket{day(2024, 11, 9), day(2024, 12, 31), "2024"}));
  EXPECT_EQ(years[1], (TrendBucket{day(2025, 1, 1), day(2025, 12, 31), "2025"}));
  EXPECT_EQ(years[2], (TrendBucket{day(2026, 1, 1), day(2026, 11, 10), "2026"}));

  // 1900 to 2027 is 128 calendar years, which fill 64 pairs; the last pair is full by label but
  // ends on 1 March.
  const auto pairs = trendBuckets(custom(day(2027, 3, 1), day(1900, 1, 1), day(2027, 3, 1)));
  ASSERT_EQ(pairs.size(), 64);
  EXPECT_EQ(pairs[0], (TrendBucket{day(1900, 1, 1), day(1901, 12, 31), "1900\u20131901"}));
  EXPECT_EQ(pairs.back(), (TrendBucket{day(2026, 1, 1), day(2027, 3, 1), "2026\u20132027"}));
}

TEST(AnalyticsTrend, ReadsOnlyTheCalendarDayOfTheEnds) {
  ReportRange range = ReportRange::forPeriod(day(2026, 11, 10), ReportingPeriod::monthly);
  // The ends are two minutes apart but on different calendar days, so two day buckets are due.
  range.start = DateTime::wallClock(2026, 11, 9, 23, 59);
  range.end = DateTime::wallClock(2026, 11, 10, 0, 1);
  EXPECT_EQ(trendBuckets(range), (QList<TrendBucket>{{day(2026, 11, 9), day(2026, 11, 9), "2026-11-09"},
                                                     {day(2026, 11, 10), day(2026, 11, 10), "2026-11-10"}}));
}

}  // namespace analytics_trend_test
