/*
 * Pins the arithmetic and the wording behind the analytics charts, without drawing anything. The
 * trend chart's rules build on each other: the values give a range, the offered width and the
 * number of points give a layout, and both together give the geometry from which bars, points and
 * hit areas are computed. The donut has its own chain from width to sizes and from values to
 * angles. Expected numbers are written as their formulas where the derivation matters.
 */
#include "features/analytics/analytics_chart_rules.h"

#include <gtest/gtest.h>

#include <cmath>

namespace carvelo {
namespace analytics_chart_rules_test {

TEST(AnalyticsGridInterval, OneTwoOrFiveTimesAPowerOfTen) {
  struct Case {
    double span;
    double step;
  };
  // The steps fit a quarter of the span, rounded up to 1, 2, 5 or 10 times a power of ten. 144000
  // / 4 = 36000 is r = 3.6 times 10000 and becomes 50000; 4 / 4 = 1 is exact and stays 1.
  for (const Case& c : {Case{144000, 50000},           // money top 120000: maxY 144000
                        Case{8.4, 5},                  // units top 7
                        Case{1, 0.5},                  // r = 2.5
                        Case{4, 1}, Case{4000, 1000},  // an exact power of ten
                        Case{7, 2}, Case{30, 10},      // r = 7.5 rounds up to the next power
                        Case{1.2, 0.5}, Case{1300000, 500000}}) {
    EXPECT_DOUBLE_EQ(analyticsGridInterval(c.span), c.step) << c.span;
  }
}

TEST(AnalyticsAxisValue, ShortensThousandsAndMillions) {
  struct Case {
    double x;
    const char* text;
  };
  // The unit is chosen from the value before rounding, so 999.5 reads "1000" without a k, and
  // 999999 reads "1000.0k" and not "1.0m". Negative values are not shortened and lose their
  // decimals: -1500 stays whole and -0.5 becomes "-1". Halves round away from zero.
  for (const Case& c :
       {Case{0, "0"}, Case{500, "500"}, Case{1000, "1.0k"}, Case{1250, "1.3k"}, Case{999.5, "1000"}, Case{999.4, "999"},
        Case{1500000, "1.5m"}, Case{1000000, "1.0m"}, Case{0.25, "0.25"}, Case{0.125, "0.13"}, Case{1, "1"},
        Case{-1500, "-1500"}, Case{-0.5, "-1"}, Case{1440, "1.4k"}, Case{999999, "1000.0k"}}) {
    EXPECT_EQ(analyticsAxisValue(c.x), QString::fromUtf8(c.text)) << c.x;
  }
}

TEST(AnalyticsShortLabel, MonthsBecomeTheirAbbreviation) {
  struct Case {
    const char* label;
    const char* shortened;
  };
  // A label changes only if all of it has the form of a month or a day, with two digits each and a
  // month from 01 to 12. The day is not checked against the calendar, so "2026-02-30" becomes "Feb
  // 30". The trailing newline guards against a pattern whose end anchor accepts one.
  for (const Case& c : {Case{"2026-11-05", "Nov 05"}, Case{"2026-11", "Nov"}, Case{"2026-01-31", "Jan 31"},
                        Case{"2026-02-30", "Feb 30"}, Case{"2026-13", "2026-13"}, Case{"2026-00-01", "2026-00-01"},
                        Case{"2026", "2026"}, Case{"1900\u20132026", "1900\u20132026"}, Case{"Expired", "Expired"},
                        Case{"2026-11-05\n", "2026-11-05\n"}, Case{"2026-11-5", "2026-11-5"}}) {
    EXPECT_EQ(analyticsShortLabel(QString::fromUtf8(c.label)), QString::fromUtf8(c.shortened)) << c.label;
  }
}

TEST(AnalyticsDateLabels, EveryLabelMustBeAMonthOrADay) {
  EXPECT_TRUE(areDateLabels({"2026-11-01", "2026-11"}));
  EXPECT_FALSE(areDateLabels({"2026-11-01", "Later"}));
  // An empty list has no label that fails, yet it must not count as dates.
  EXPECT_FALSE(areDateLabels({}));
  EXPECT_FALSE(areDateLabels({"2026"}));
}

TEST(AnalyticsTexts, PointDetailUsesTheFullLabelAndTheMeasure) {
  // The last argument marks money, which arrives in hundredths: 123456 is shown as 1,234.56.
  // Without it the number is a plain count of units.
  EXPECT_EQ(analyticsPointDetail("2026-11-05", "Sales", 123456, true),
            QStringLiteral("2026-11-05 \u2022 Sales: NPR 1,234.56"));
  EXPECT_EQ(analyticsPointDetail("Expired", "Physical units", 40, false),
            QStringLiteral("Expired \u2022 Physical units: 40 units"));
  EXPECT_EQ(legendToggleToolTip("Sales", true), QStringLiteral("Hide Sales"));
  EXPECT_EQ(legendToggleToolTip("Sales", false), QStringLiteral("Show Sales"));
  EXPECT_EQ(donutLegendText("Later", 40), QStringLiteral("Later \u2022 40 units"));
  EXPECT_EQ(donutPickedText("Later", 40, true), QStringLiteral("Later: 40 units (hidden)"));
  EXPECT_EQ(donutPickedText("Later", 40, false), QStringLiteral("Later: 40 units"));
  // A count of one takes the singular, here and in the total below.
  EXPECT_EQ(donutPickedText("Later", 1, false), QStringLiteral("Later: 1 unit"));
  EXPECT_EQ(donutTotalText(40), QStringLiteral("40\nvisible units"));
  EXPECT_EQ(donutTotalText(1), QStringLiteral("1\nvisible unit"));
}

TEST(TrendValueRange, LeavesAFifthOfRoomAndAlwaysHoldsZero) {
  struct Case {
    QList<QList<std::int64_t>> values;
    std::int64_t top;
    double minY;
    double maxY;
  };
  // The range spans all series together: 50 and -100 give 50 * 1.2 = 60 and -100 * 1.2 = -120.
  // With only negative values the top is held at 0, and a top of 0 gives a maxY of 1, so a flat or
  // empty chart still has a height to divide by.
  for (const Case& c : {Case{{{120000, 5}}, 120000, 0, 144000}, Case{{{0, 0}}, 0, 0, 1}, Case{{}, 0, 0, 1},
                        Case{{{-10, -5}}, 0, -12, 1}, Case{{{50}, {-100}}, 50, -120, 60}}) {
    const TrendValueRange range = trendValueRange(c.values);
    EXPECT_EQ(range.top, c.top);
    EXPECT_DOUBLE_EQ(range.minY, c.minY);
    EXPECT_DOUBLE_EQ(range.maxY, c.maxY);
  }
}

TEST(TrendAxisValues, FromMinimumByStepNeverAtTheTop) {
  // Money top 120000: texts 0, 500 and 1.0k once divided into rupees.
  EXPECT_EQ(trendAxisValues(0, 144000, 50000), (QList<double>{0, 50000, 100000}));
  EXPECT_EQ(trendAxisValues(0, 8.4, 5), (QList<double>{0, 5}));
  EXPECT_EQ(trendAxisValues(0, 10, 5), (QList<double>{0, 5}));
  // The minimum comes first even when it is no multiple of the step; after it follow the
  // multiples, -100, -50 and so on. 60 is left out as the top.
  EXPECT_EQ(trendAxisValues(-120, 60, 50), (QList<double>{-120, -100, -50, 0, 50}));
  // Grid lines sit on multiples only, so -120 is missing here, but unlike the labels they may lie
  // on the top, as 10 does below.
  EXPECT_EQ(trendGridValues(-120, 60, 50), (QList<double>{-100, -50, 0, 50}));
  EXPECT_EQ(trendGridValues(0, 10, 5), (QList<double>{0, 5, 10}));
}

TEST(TrendPlotState, MessagesInOrder) {
  struct Case {
    int labels;
    int shown;
    std::int64_t top;
    TrendPlot plot;
    const char* text;
  };
  // The order of the checks matters where several apply: missing labels win over everything, and
  // with no series shown the user is told to select one even though the top is 0 as well.
  for (const Case& c :
       {Case{0, 1, 5, TrendPlot::noLabels, "No data for this reporting period."},
        Case{3, 1, 0, TrendPlot::noActivity, "No confirmed activity in this reporting period."},
        Case{3, 0, 0, TrendPlot::noSeries, "Select a series to display."},
        Case{3, 0, 5, TrendPlot::noSeries, "Select a series to display."}, Case{3, 2, 5, TrendPlot::chart, ""}}) {
    EXPECT_EQ(trendPlotState(c.labels, c.shown, c.top), c.plot);
    EXPECT_EQ(trendPlotMessage(c.plot), QString::fromUtf8(c.text));
  }
}

TEST(TrendChartLayout, WidensOnlyForManyPointsUpToThreeTimes) {
  struct Case {
    int labels;
    bool dates;
    double offered;
    double width;
  };
  // 34 of the offered width is taken off first, so 634 leaves 600. Above 31 dates or 12 other
  // labels the chart asks for 64 a point plus 80, at least the available width and at most three
  // times it: 13 points want 912, while 32 want 2128 and get 1800. With 2000 available, 912 is
  // widened to 2000. An offer of 20 would go negative and is held at 1.
  for (const Case& c : {Case{31, true, 634, 600}, Case{32, true, 2034, 32 * 64 + 80}, Case{32, true, 634, 1800},
                        Case{13, false, 634, 13 * 64 + 80}, Case{12, false, 634, 600}, Case{200, false, 634, 1800},
                        Case{13, false, 2034, 2000}, Case{0, false, 20, 1}}) {
    const TrendChartLayout layout = trendChartLayout(c.offered, c.labels, c.dates, 1, 1.0);
    EXPECT_DOUBLE_EQ(layout.width, c.width) << c.labels;
    // Scrolling follows from the width alone, so a chart widened just to fill the space does not
    // scroll.
    EXPECT_EQ(layout.scrolls(), c.width > layout.availableWidth) << c.labels;
  }
}

TEST(TrendChartLayout, SlotsLabelStepsAndBars) {
  // 634 offered: 600 available; slot (600 - 64 - 16) / 31.
  const TrendChartLayout days = trendChartLayout(634, 31, true, 2, 1.0);
  EXPECT_DOUBLE_EQ(days.slot, 520.0 / 31);
  EXPECT_EQ(days.labelStep, 5);  // ceil(70 / 16.77)
  // Five slots of 16.77 less a gap of 6 make about 77.9, below the cap of 140.
  EXPECT_DOUBLE_EQ(days.labelBoxWidth, std::min(140.0, 5 * 520.0 / 31 - 6));
  EXPECT_DOUBLE_EQ(days.barSpace, std::min(0.08 * days.slot, 4.0));
  // The bars of a point share 70% of its slot: 11.74 less the space of 1.34, halved for two
  // series, is 5.2 each.
  EXPECT_DOUBLE_EQ(days.barWidth, (days.slot * 0.7 - days.barSpace) / 2);
  EXPECT_DOUBLE_EQ(days.height, 260);

  // Three expiry buckets: wide slots, 18 at most a bar, 140 at most a label.
  const TrendChartLayout wide = trendChartLayout(634, 3, false, 1, 1.0);
  EXPECT_EQ(wide.labelStep, 1);
  EXPECT_DOUBLE_EQ(wide.labelBoxWidth, 140);
  // The slot is 520 / 3 = 173.3 here, so the computed bar of over 100 and the space of 13.9 both
  // run into their caps.
  EXPECT_DOUBLE_EQ(wide.barWidth, 18);
  EXPECT_DOUBLE_EQ(wide.barSpace, 4);

  // A larger text scale: taller, and longer steps for non-date labels.
  const TrendChartLayout scaled = trendChartLayout(634, 12, false, 0, 1.5);
  EXPECT_DOUBLE_EQ(scaled.height, 390);
  // The axis room of 64 grows with the text scale to 96, while the 16 on the other side stays.
  EXPECT_DOUBLE_EQ(scaled.slot, (600 - 96 - 16) / 12.0);
  // The room wanted for a label that is no date is 120, scaled to 180: 180 / 40.67 = 4.43, so
  // every fifth is labelled.
  EXPECT_EQ(scaled.labelStep, static_cast<int>(std::ceil(180 / scaled.slot)));
  EXPECT_DOUBLE_EQ(scaled.barWidth, 18);  // no series shown counts as one

  // Thousands of points never make a bar thinner than 0.1.
  EXPECT_DOUBLE_EQ(trendChartLayout(400, 3000, false, 3, 1.0).barWidth, 0.1);
  // A small scale never shrinks the chart.
  EXPECT_DOUBLE_EQ(trendChartLayout(634, 3, false, 1, 0.8).height, 260);
}

TEST(TrendLabelPositions, FirstLastAndStepsWithRoomBeforeTheLast) {
  // The last point is labelled even off the step, and 28 gives way because it is only 2 before 30,
  // less than a step.
  EXPECT_EQ(trendLabelPositions(31, 4), (QList<int>{0, 4, 8, 12, 16, 20, 24, 30}));
  EXPECT_EQ(trendLabelPositions(1, 3), (QList<int>{0}));
  EXPECT_EQ(trendLabelPositions(5, 1), (QList<int>{0, 1, 2, 3, 4}));
  // 5 is both a step and the last point, and must be listed once.
  EXPECT_EQ(trendLabelPositions(6, 5), (QList<int>{0, 5}));
  EXPECT_TRUE(trendLabelPositions(0, 1).isEmpty());
}

TEST(TrendPlotGeometry, PointsAreCentredInTheirSlots) {
  const TrendChartLayout layout = trendChartLayout(634, 1, false, 1, 1.0);
  // Range and layout are passed separately, so a simple range can be set by hand: minY maps to the
  // bottom of the plot and maxY to its top.
  const TrendPlotGeometry g = trendPlotGeometry(layout, 1, {.top = 10, .bottom = 0, .minY = 0, .maxY = 12});
  EXPECT_DOUBLE_EQ(g.left, 86);
  EXPECT_DOUBLE_EQ(g.x(0), (g.left + g.right) / 2);  // a single point between -0.5 and 0.5
  // Each point owns the stretch from half a unit before it to half a unit after it, so the plot
  // starts at -0.5.
  EXPECT_DOUBLE_EQ(g.x(-0.5), g.left);
  EXPECT_DOUBLE_EQ(g.y(0), g.bottom);
  EXPECT_DOUBLE_EQ(g.y(12), g.top);
  EXPECT_DOUBLE_EQ(g.labelTop, g.bottom + 8);
}

TEST(TrendHitAreas, BarsHaveReachAndLinePointsATenPixelBand) {
  const TrendChartLayout layout = trendChartLayout(634, 3, false, 2, 1.0);
  const TrendPlotGeometry g = trendPlotGeometry(layout, 3, trendValueRange({{10, 20, 30}, {5, 5, 5}}));
  // Point 1, with series 0 and then series 1 of two, at the values 20 and 5 given to the range
  // above.
  const BarBox first = trendBarBox(layout, g, 1, 0, 2, 20);
  const BarBox second = trendBarBox(layout, g, 1, 1, 2, 5);
  EXPECT_DOUBLE_EQ(second.left - (first.left + first.width), layout.barSpace);
  // The two bars and the space between them are centred as a group on the point, not each bar by
  // itself.
  EXPECT_DOUBLE_EQ((first.left + second.left + second.width) / 2, g.x(1));
  EXPECT_DOUBLE_EQ(first.top + first.height, g.y(0));
  // The reach widens the area to the side: 4 pixels out still hits, 4.5 does not.
  EXPECT_TRUE(first.contains(first.left - 4, first.top, kBarReach));
  EXPECT_FALSE(first.contains(first.left - 4.5, first.top, kBarReach));
  // A negative bar hangs below zero.
  const BarBox below = trendBarBox(layout, g, 0, 0, 1, -5);
  // The box of a negative value starts at the zero line, so its top is what is the bottom edge for
  // a positive one.
  EXPECT_DOUBLE_EQ(below.top, g.y(0));

  // Nearest alone is not enough; the point must also lie within the reach, with 9.5 inside and
  // 10.5 outside. Otherwise there is no hit, even at the edge of the chart.
  EXPECT_EQ(nearestTrendPoint(g, g.x(2) + 9.5, kLineReach), 2);
  EXPECT_EQ(nearestTrendPoint(g, g.x(2) - 10.5, kLineReach), std::nullopt);
  EXPECT_EQ(nearestTrendPoint(g, -50, kLineReach), std::nullopt);
}

TEST(DonutGeometry, SizesFollowWidthAndTextScale) {
  struct Case {
    double offered;
    double scale;
    double diameter;
    double hole;
    double ring;
  };
  // The hole is the smaller of 60 times the scale and 32% of the diameter; the ring is what
  // remains of the radius after the hole and a margin of 8, at most 34 times the scale. A width of
  // 200 gives 166, a hole of 53.12 and a ring of 21.88. A scale below 1 shrinks hole and ring but
  // not the diameter, and a width of 20 gives zeros, not negative sizes.
  for (const Case& c : {Case{600, 1, 240, 60, 34}, Case{200, 1, 166, 166 * 0.32, 166 / 2.0 - 166 * 0.32 - 8},
                        Case{600, 1.5, 360, 90, 51}, Case{20, 1, 0, 0, 0}, Case{600, 0.8, 240, 48, 27.2}}) {
    const DonutGeometry g = donutGeometry(c.offered, c.scale);
    EXPECT_DOUBLE_EQ(g.diameter, c.diameter) << c.offered << " " << c.scale;
    EXPECT_DOUBLE_EQ(g.hole, c.hole) << c.offered << " " << c.scale;
    EXPECT_DOUBLE_EQ(g.ring, c.ring) << c.offered << " " << c.scale;
  }
}

TEST(DonutSections, ClockwiseFromThreeOClockBySize) {
  const QList<DonutSection> sections = donutSections({1, 3});
  ASSERT_EQ(sections.size(), 2);
  EXPECT_DOUBLE_EQ(sections[0].start, 0);
  // A quarter of the total: 1 / (1 + 3) * 360 = 90 degrees. The next section starts where this one
  // ends.
  EXPECT_DOUBLE_EQ(sections[0].sweep, 90);
  EXPECT_DOUBLE_EQ(sections[1].start, 90);
  // Screen y grows downwards: below the centre is a quarter turn clockwise.
  EXPECT_EQ(donutSectionAt(sections, 50, 1, 40, 80), 0);
  // Offsets are from the centre, followed by the inner and outer radius. This one lies just past
  // 90 degrees and so falls in the second section, which runs on to 360.
  EXPECT_EQ(donutSectionAt(sections, -1, 50, 40, 80), 1);
  EXPECT_EQ(donutSectionAt(sections, 0, -50, 40, 80), 1);
  EXPECT_EQ(donutSectionAt(sections, 10, 10, 40, 80), std::nullopt);  // in the hole
  EXPECT_EQ(donutSectionAt(sections, 100, 0, 40, 80), std::nullopt);  // beyond the ring
  EXPECT_TRUE(donutSections({}).isEmpty());
}

}  // namespace analytics_chart_rules_test
}  // namespace carvelo
