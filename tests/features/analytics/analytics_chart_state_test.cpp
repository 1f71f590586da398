#include "features/analytics/analytics_chart_state.h"

#include <gtest/gtest.h>

namespace carvelo {
namespace analytics_chart_state_test {

TEST(TrendChartState, NewLabelsDropThePickedPointButKeepHiddenSeries) {
  TrendChartState state = withTrendLabels({}, {"2026-11-01", "2026-11-02"});
  state = toggleTrendSeries(state, "Sales");
  state.picked = 1;
  // The same labels again: nothing changes.
  EXPECT_EQ(withTrendLabels(state, {"2026-11-01", "2026-11-02"}), state);
  const TrendChartState moved = withTrendLabels(state, {"2026-11", "2026-12"});
  EXPECT_EQ(moved.picked, std::nullopt);
  EXPECT_EQ(moved.hidden, QSet<QString>{"Sales"});
  // Any number of series may be hidden, and shown again.
  TrendChartState all = toggleTrendSeries(moved, "Purchases");
  EXPECT_EQ(all.hidden.size(), 2);
  EXPECT_EQ(toggleTrendSeries(all, "Sales").hidden, QSet<QString>{"Purchases"});
}

TEST(DonutState, OtherLabelsStartAfreshTheSameKeepEverything) {
  const QStringList labels{"Expired", "Within 3 months", "Later"};
  DonutState state = withDonutLabels({}, labels);
  state = toggleDonutItem(state, 2, "Later");
  state = touchDonut(state, 0, false);
  const DonutState same = withDonutLabels(state, labels);
  EXPECT_EQ(same, state);
  const DonutState other = withDonutLabels(state, {"B-1", "B-2"});
  EXPECT_TRUE(other.hidden.isEmpty());
  EXPECT_EQ(other.picked, std::nullopt);
  EXPECT_EQ(other.touched, std::nullopt);
}

TEST(DonutState, LegendTogglesPickAndDropTheTouchedItem) {
  DonutState state = withDonutLabels({}, {"a", "b"});
  state = touchDonut(state, 1, false);
  state = toggleDonutItem(state, 0, "a");
  EXPECT_EQ(state.hidden, QSet<QString>{"a"});
  EXPECT_EQ(state.picked, 0);
  EXPECT_EQ(state.touched, std::nullopt);
  state = toggleDonutItem(state, 0, "a");
  EXPECT_TRUE(state.hidden.isEmpty());
  EXPECT_EQ(state.picked, 0);
}

TEST(DonutState, TouchesFollowThePointerAndTapsPick) {
  struct Step {
    std::optional<int> item;
    bool tap;
    std::optional<int> touched;
    std::optional<int> picked;
  };
  DonutState state;
  for (const Step& s : {Step{1, false, 1, std::nullopt}, Step{std::nullopt, false, std::nullopt, std::nullopt},
                        Step{2, true, 2, 2}, Step{std::nullopt, true, std::nullopt, 2}, Step{0, true, 0, 0}}) {
    state = touchDonut(state, s.item, s.tap);
    EXPECT_EQ(state.touched, s.touched);
    EXPECT_EQ(state.picked, s.picked);
  }
}

TEST(DonutState, ShownItemsAreVisibleAndAboveZero) {
  DonutState state = withDonutLabels({}, {"a", "b", "c", "d"});
  state = toggleDonutItem(state, 1, "b");
  EXPECT_EQ(shownDonutItems(state, {"a", "b", "c", "d"}, {5, 5, 0, -1}), QList<int>{0});
  EXPECT_TRUE(shownDonutItems({}, {"a"}, {0}).isEmpty());
}

}  // namespace analytics_chart_state_test
}  // namespace carvelo
