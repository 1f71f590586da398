/*
 * Checks the arithmetic behind the combo chart without creating a widget: the value axis, the plot
 * rectangle, the hit test, the labelled buckets, keyboard steps, the spoken text and point
 * equality. Values go in as whole minor units, the axis turns them into a minimum and a step, and
 * the layout maps buckets and axis values to pixels. An empty std::optional stands for no bucket
 * throughout.
 */
#include "ui/design_system/combo_chart_model.h"

#include <gtest/gtest.h>

namespace carvelo {
namespace combo_chart_model_test {

// Each pair is a bar value and a line value. The short label is "Buc" for every point, which does
// no harm because the axis tests compare numbers alone.
QList<ComboChartPoint> pointsOf(std::initializer_list<std::pair<std::int64_t, std::int64_t>> values) {
  QList<ComboChartPoint> points;
  int i = 0;
  for (const auto& [bar, line] : values) {
    const QString label = QStringLiteral("Bucket %1").arg(i++);
    points.append({label, label.left(3), bar, line});
  }
  return points;
}

struct AxisCase {
  // Becomes the last part of the test's name, so it must be unique among the cases and hold only
  // letters, digits and underscores.
  const char* name;
  QList<ComboChartPoint> points;
  double min;
  double step;
};

class ComboChartAxisTest : public ::testing::TestWithParam<AxisCase> {};

TEST_P(ComboChartAxisTest, TicksAreRoundAndIncludeZero) {
  const AxisCase& c = GetParam();
  const ComboChartAxis axis = comboChartAxis(c.points);
  EXPECT_DOUBLE_EQ(axis.min, c.min);
  EXPECT_DOUBLE_EQ(axis.step, c.step);
  // The axis spans five steps whatever the data, which is why one minimum and one step describe it
  // fully.
  EXPECT_DOUBLE_EQ(axis.max(), c.min + 5 * c.step);
}

// The step is a round number at or above a fifth of the span, zero included. For -150..1200 the
// span is 1350 and a fifth is 270, so the step is 500, the minimum -500 and the top 2000.
// RoundUpper shows that a value may lie exactly on the top: 5 * 200 = 1000. Without any span the
// step is 1, so the axis keeps a height.
INSTANTIATE_TEST_SUITE_P(AxisCases, ComboChartAxisTest,
                         ::testing::Values(AxisCase{"AllZero", pointsOf({{0, 0}, {0, 0}}), 0, 1},
                                           AxisCase{"NoPoints", {}, 0, 1},
                                           AxisCase{"NegativeToPositive", pointsOf({{-150, 1200}}), -500, 500},
                                           AxisCase{"RoundUpper", pointsOf({{1000, 0}}), 0, 200},
                                           // raw 22 -> step 50, axis 0..250 covers 110; no doubling.
                                           AxisCase{"SmallRange", pointsOf({{110, 0}}), 0, 50},
                                           // -1..499: raw 100, step 100, min -100; -100 + 500 < 499 -> doubled.
                                           AxisCase{"JustNegative", pointsOf({{499, -1}}), -200, 200},
                                           // -60..950: raw 202, step 500, min -500, -500 + 2500 >= 950.
                                           AxisCase{"WideSpan", pointsOf({{950, -60}}), -500, 500},
                                           // -1..999: raw 200, step 200, min -200, -200 + 1000 < 999 -> doubled.
                                           AxisCase{"Doubled", pointsOf({{999, -1}}), -400, 400}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ComboChartAxis, TickTextsUseTheFormatter) {
  const ComboChartAxis axis = comboChartAxis(pointsOf({{-150, 1200}}));
  const QStringList texts = comboChartTickTexts(axis, [](double v) { return QString::number(v); });
  EXPECT_EQ(texts, (QStringList{"-500", "0", "500", "1000", "1500", "2000"}));
}

TEST(ComboChartLayout, PlotRectangleFollowsTheMeasuredTexts) {
  const ComboChartAxis axis{0, 1};
  // The last argument holds the widest tick text, the tick text height and the bucket label
  // height. The slot is (392 - 60) / 4 = 83, and x() gives its middle. With this axis y(0) is the
  // bottom edge and y(5) the top one.
  const ComboChartLayout layout = comboChartLayout(400, 240, 4, axis, {50, 14, 14});
  EXPECT_DOUBLE_EQ(layout.left, 60);     // widest tick + 10
  EXPECT_DOUBLE_EQ(layout.top, 12);      // max(12, 7 + 4)
  EXPECT_DOUBLE_EQ(layout.bottom, 214);  // 240 - (14 + 12)
  EXPECT_DOUBLE_EQ(layout.right, 392);   // width - 8
  EXPECT_DOUBLE_EQ(layout.slot(), 83);
  EXPECT_DOUBLE_EQ(layout.x(0), 60 + 41.5);
  EXPECT_DOUBLE_EQ(layout.y(0), 214);
  EXPECT_DOUBLE_EQ(layout.y(5), 12);

  const ComboChartLayout narrow = comboChartLayout(100, 20, 1, axis, {80, 30, 14});
  EXPECT_DOUBLE_EQ(narrow.left, 30);    // 0.3 x width wins
  EXPECT_DOUBLE_EQ(narrow.top, 19);     // 15 + 4
  EXPECT_DOUBLE_EQ(narrow.bottom, 13);  // never above 13
  EXPECT_DOUBLE_EQ(narrow.right, 92);
}

TEST(ComboChartLayout, HitTestExcludesTheRightAndBottomEdges) {
  ComboChartLayout layout;
  layout.left = 10;
  layout.top = 10;
  layout.right = 110;
  layout.bottom = 60;
  layout.count = 4;
  struct Probe {
    double x, y;
    std::optional<int> bucket;
  };
  // The slots are (110 - 10) / 4 = 25 wide and closed on the left: 34.9 is 24.9 into the plot and
  // falls in bucket 0, while 35 starts bucket 1. Leaving out the right edge keeps x = 110 from
  // giving a fifth bucket, number 4.
  for (const Probe& p :
       {Probe{10, 10, 0}, Probe{34.9, 30, 0}, Probe{35, 30, 1}, Probe{109.9, 59.9, 3}, Probe{110, 30, std::nullopt},
        Probe{50, 60, std::nullopt}, Probe{9.9, 30, std::nullopt}, Probe{50, 9.9, std::nullopt}}) {
    EXPECT_EQ(layout.hitTest(p.x, p.y), p.bucket) << p.x << "," << p.y;
  }
}

// The stride k is the smallest whole number of slots that holds the label width plus 10 pixels. A
// multiple of k closer than k to the last bucket is dropped, so with k = 2 bucket 10 gives way to
// 11.
TEST(ComboChartLabels, EveryKthBucketAndAlwaysTheLast) {
  EXPECT_EQ(labelledBuckets(1, 300, 40), QList<int>({0}));
  EXPECT_EQ(labelledBuckets(12, 100, 30), QList<int>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  // Twelve months in 25-pixel slots: k = ceil(40 / 25) = 2.
  EXPECT_EQ(labelledBuckets(12, 25, 30), QList<int>({0, 2, 4, 6, 8, 11}));
  // k = 3: 0, 3, 6 (9 > 11 - 3 is false: 9 <= 8 fails), then 11.
  EXPECT_EQ(labelledBuckets(12, 15, 30), QList<int>({0, 3, 6, 11}));
  EXPECT_TRUE(labelledBuckets(0, 10, 10).isEmpty());
}

TEST(ComboChartStep, FirstStepsStartAtTheEnds) {
  struct Case {
    std::optional<int> selected;
    int d;
    int count;
    std::optional<int> expected;
  };
  // With nothing selected a step forward enters at 0 and a step back at count - 1. From there
  // steps stop at the ends instead of wrapping, and a count of 0 gives no bucket at all.
  for (const Case& c : {Case{std::nullopt, 1, 5, 0}, Case{std::nullopt, -1, 5, 4}, Case{2, 1, 5, 3}, Case{4, 1, 5, 4},
                        Case{0, -1, 5, 0}, Case{std::nullopt, 1, 1, 0}, Case{std::nullopt, -1, 1, 0},
                        Case{std::nullopt, 1, 0, std::nullopt}}) {
    EXPECT_EQ(comboChartStep(c.selected, c.d, c.count), c.expected);
  }
}

TEST(ComboChartDescription, NamesBothSeriesInMoney) {
  // Amounts are hundredths, so 123456 reads 1,234.56, and a minus sign stands before the currency,
  // not before the digits.
  const ComboChartPoint point{QStringLiteral("March 2026"), QStringLiteral("March"), 123456, -250};
  EXPECT_EQ(comboChartDescription(point, QStringLiteral("Sales"), QStringLiteral("Income Received")),
            QStringLiteral("March 2026\nSales: NPR 1,234.56\nIncome Received: -NPR 2.50"));
}

TEST(ComboChartPoint, EqualityAndHashCoverAllFields) {
  const ComboChartPoint a{QStringLiteral("a"), QStringLiteral("b"), 1, 2};
  ComboChartPoint b = a;
  EXPECT_EQ(a, b);
  // Equal points must hash alike, as any hash container requires; unequal ones are not required to
  // differ in hash, so only their inequality is checked below.
  EXPECT_EQ(qHash(a), qHash(b));
  b.lineMinor = 3;
  EXPECT_NE(a, b);
}

}  // namespace combo_chart_model_test
}  // namespace carvelo
