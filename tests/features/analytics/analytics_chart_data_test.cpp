/*
 * Checks how lists of labelled counts are cut down for the inventory ring and the top-sellers
 * list. Both functions keep the largest items, but the ring leaves them in their given order and
 * sums the rest into a last section, while the list ranks them and drops the rest. Labels made
 * from the position show in each result which inputs were kept.
 */
#include "features/analytics/analytics_chart_data.h"

#include <gtest/gtest.h>

#include <limits>

namespace carvelo {
namespace analytics_chart_data_test {

// Items "M0", "M1", ... holding the values in order.
QList<DistributionItem> numbered(const QList<std::int64_t>& values) {
  QList<DistributionItem> items;
  for (qsizetype at = 0; at < values.size(); ++at) items.append({QStringLiteral("M%1").arg(at), values.at(at)});
  return items;
}

TEST(AnalyticsChartData, TheRingKeepsItsLargestSectionsInOrderAndSumsTheRestAsOther) {
  struct Case {
    const char* name;
    QList<std::int64_t> values;
    QList<DistributionItem> expected;
  };
  const std::int64_t most = std::numeric_limits<std::int64_t>::max();
  // The cases fix the limit at five sections plus Other. Six items stay whole, since folding a
  // single one would save no section. Of 3, 10, 1, 9, 2, 8, 7 the smallest are 1 and 2, which
  // become Other with 3. In the last case the two left over would overflow when added, so the sum
  // has to stop at the largest value.
  const Case cases[] = {
      {"nothing in stock", {}, {}},
      {"a few medicines stay as they are", {5, 0, 9}, numbered({5, 0, 9})},
      {"one more than the sections needs no Other", {1, 2, 3, 4, 5, 6}, numbered({1, 2, 3, 4, 5, 6})},
      {"the two smallest of seven become Other",
       {3, 10, 1, 9, 2, 8, 7},
       {{"M0", 3}, {"M1", 10}, {"M3", 9}, {"M5", 8}, {"M6", 7}, {"Other", 3}}},
      {"at equal units the earlier medicine stays",
       {1, 1, 1, 1, 1, 1, 1, 1},
       {{"M0", 1}, {"M1", 1}, {"M2", 1}, {"M3", 1}, {"M4", 1}, {"Other", 3}}},
      {"the rest sticks at the largest count",
       {most, most, most, most, most, most, most},
       {{"M0", most}, {"M1", most}, {"M2", most}, {"M3", most}, {"M4", most}, {"Other", most}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ringSections(numbered(c.values), kInventoryRingSections), c.expected);
  }
}

TEST(AnalyticsChartData, TheRingReadsTheSameAtAFewMedicinesAndAtThousands) {
  // Seven is the smallest count that gives an Other: 3 to 7 show 25 and Other holds 1 + 2 = 3, in
  // total 28. At 5000 the five sections are 97 each and Other holds the remaining 243349 of
  // 243834.
  for (const int count : {7, 5000}) {
    SCOPED_TRACE(count);
    QList<std::int64_t> values;
    std::int64_t stock = 0;
    // Medicine n holds n % 97 + 1 units: the 96s and 97s lead.
    for (int n = 0; n < count; ++n) {
      values.append(n % 97 + 1);
      stock += n % 97 + 1;
    }
    const QList<DistributionItem> sections = ringSections(numbered(values), kInventoryRingSections);
    // Ends the test on a wrong size, as last() needs a list that is not empty.
    ASSERT_EQ(sections.size(), kInventoryRingSections + 1);
    EXPECT_EQ(sections.last().label, kOtherSectionLabel);
    std::int64_t shown = 0;
    for (const DistributionItem& section : sections) shown += section.value;
    EXPECT_EQ(shown, stock) << "Other holds every unit the sections leave";
  }
}

TEST(AnalyticsChartData, TheTopListRanksLargestFirstAndKeepsTheLeadingOnes) {
  struct Case {
    const char* name;
    QList<std::int64_t> values;
    int count;
    QList<DistributionItem> expected;
  };
  // Ties keep the input order, so of three items with 2 units M0 and M2 stay and M3 is dropped. A
  // count above the length returns what there is.
  const Case cases[] = {
      {"nothing sold", {}, 3, {}},
      {"fewer than the list keeps all", {3, 2}, 3, numbered({3, 2})},
      {"an unranked list is ranked", {1, 5, 3, 4}, 3, {{"M1", 5}, {"M3", 4}, {"M2", 3}}},
      {"at equal units the earlier stays first", {2, 7, 2, 2}, 3, {{"M1", 7}, {"M0", 2}, {"M2", 2}}},
      {"no room keeps none", {4, 2}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(leadingItems(numbered(c.values), c.count), c.expected);
  }

  // Already ranked from 5000 down to 1, so M0 holds 5000 and the tenth, M9, holds 4991.
  QList<std::int64_t> ranked;
  for (int units = 5000; units > 0; --units) ranked.append(units);
  const QList<DistributionItem> top = leadingItems(numbered(ranked), kTopSellersShown);
  ASSERT_EQ(top.size(), kTopSellersShown);
  EXPECT_EQ(top.first(), (DistributionItem{"M0", 5000}));
  EXPECT_EQ(top.last(), (DistributionItem{"M9", 4991}));
}

}  // namespace analytics_chart_data_test
}  // namespace carvelo
