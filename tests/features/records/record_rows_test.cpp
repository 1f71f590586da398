/*
 * Checks how the rows of a records view are built once, kept, and narrowed by filters. Rows are
 * addressed by position, so a filter's result is a list of positions into one built set, and both
 * caches hand out shared pointers whose identity shows whether work was reused. The results being
 * compared stay held to the end of their test, which makes comparing addresses sound: a rebuilt
 * set cannot land on the address of one still held.
 */
#include "features/records/record_rows.h"

#include "features/records/records_test_support.h"

#include <gtest/gtest.h>

namespace carvelo {
namespace record_rows_test {

// Keeps the order of the positions, so comparing the result also checks the sort order.
QStringList idsOf(const RecordRows& rows, const std::vector<qsizetype>& positions) {
  QStringList ids;
  for (const qsizetype position : positions) ids.append(rows.at(position).id);
  return ids;
}

TEST(RecordRowsCache, BuildsEachViewAndPeriodOncePerSnapshot) {
  const SnapshotPtr shop = testing::recordsSnapshot(3);
  const ReportRange year = ReportRange::forPeriod(shop->referenceDate(), ReportingPeriod::yearly);
  RecordRowsCache cache;
  const RecordRowsPtr sales = cache.rows({.snapshot = shop, .view = RecordView::sales, .range = year});
  EXPECT_EQ(cache.rows({.snapshot = shop, .view = RecordView::sales, .range = year}), sales);
  EXPECT_NE(cache.rows({.snapshot = shop, .view = RecordView::sales}), sales) << "another period";
  EXPECT_EQ(cache.rows({.snapshot = shop, .view = RecordView::sales, .range = year}), sales)
      << "going back reuses the rows";
  // Four more views follow the two sales periods, six distinct keys in all, which pushes out the
  // yearly sales asked for before them.
  for (RecordView view : {RecordView::stock, RecordView::alerts, RecordView::returns, RecordView::expenses}) {
    cache.rows({.snapshot = shop, .view = view});
  }
  EXPECT_NE(cache.rows({.snapshot = shop, .view = RecordView::sales, .range = year}), sales)
      << "only the last few views stay";

  const SnapshotPtr next = testing::recordsSnapshot(4);
  const RecordRowsPtr fresh = cache.rows({.snapshot = next, .view = RecordView::sales, .range = year});
  // Four sales, because the yearly range leaves out the extra 2024 sale that the snapshot carries
  // beside the numbered ones.
  EXPECT_EQ(fresh->size(), 4);
}

TEST(RecordRows, FiltersNarrowTheBuiltRows) {
  const SnapshotPtr shop = testing::recordsSnapshot(12);
  const RecordRows sales({.snapshot = shop, .view = RecordView::sales});
  const std::vector<qsizetype> wider = sales.matching({.search = RecordSearch(QStringLiteral("ash"))});
  // Thirteen is the 12 numbered sales and the one from 2024, since no range is set here; the odd
  // ones of the 12 are Asha's, which gives the six below.
  EXPECT_EQ(wider.size(), 13u) << "Asha and Bikash";
  // A narrowing search looked up among the rows of a wider one finds the same.
  const RecordRowFilter narrower{.search = RecordSearch(QStringLiteral("asha"))};
  EXPECT_EQ(sales.matching(narrower, &wider), sales.matching(narrower));
  EXPECT_EQ(sales.matching(narrower).size(), 6u);

  const RecordRows stock({.snapshot = shop, .view = RecordView::stock});
  EXPECT_EQ(idsOf(stock, stock.matching({})), (QStringList{"b3", "b2", "b1"}));
  EXPECT_EQ(idsOf(stock, stock.matching({.status = InventoryStatus::expiringSoon})), QStringList{"b2"});
  EXPECT_EQ(idsOf(stock, stock.matching({.status = InventoryStatus::outOfStock})), QStringList{});
  EXPECT_EQ(idsOf(stock, stock.matching({.expiry = ExpiryFilter::expired})), (QStringList{"b3", "b2", "b1"}))
      << "the expiry filter belongs to the alerts view";
  const RecordRows alerts({.snapshot = shop, .view = RecordView::alerts});
  EXPECT_EQ(idsOf(alerts, alerts.matching({.expiry = ExpiryFilter::expired})), QStringList{"b3"});
}

TEST(RecordMatchCache, ReusesWhatAShorterOrTheSameFilterKept) {
  const auto rows = std::make_shared<const RecordRows>(
      RecordRowsKey{.snapshot = testing::recordsSnapshot(30), .view = RecordView::sales});
  RecordMatchCache cache;
  const auto search = [](const char* text) {
    return RecordRowFilter{.search = RecordSearch(QString::fromLatin1(text))};
  };
  const RecordMatchesPtr all = cache.matches(rows, search(""));
  const RecordMatchesPtr a = cache.matches(rows, search("a"));
  const RecordMatchesPtr asha = cache.matches(rows, search("asha"));
  EXPECT_EQ(asha->positions, rows->matching(search("asha")));
  EXPECT_EQ(asha->summaries, rows->records().summariesAt(asha->positions));
  // Taking the search back finds what the shorter texts kept.
  EXPECT_EQ(cache.matches(rows, search("a")), a);
  EXPECT_EQ(cache.matches(rows, search("")), all);
  EXPECT_EQ(all->positions.size(), static_cast<std::size_t>(rows->size()));
  // Another view's rows start afresh.
  const auto other = std::make_shared<const RecordRows>(
      RecordRowsKey{.snapshot = testing::recordsSnapshot(30), .view = RecordView::sales});
  // The data is equal but the row set is another object, so reuse hangs on which rows are passed,
  // not on what they contain.
  EXPECT_NE(cache.matches(other, search("")), all);
}

TEST(RecordRows, ALongHistoryIsFilteredInSlicesKeepingTheRowOrder) {
  // Five sales past one slice, so the filter has to join the results of more than one slice.
  const RecordRows sales({.snapshot = testing::recordsSnapshot(static_cast<int>(RecordRows::kParallelSlice) + 5),
                          .view = RecordView::sales});
  const RecordSearch search(QStringLiteral("asha"));
  // A plain one-by-one pass gives the reference answer, in ascending position order.
  std::vector<qsizetype> expected;
  std::vector<qsizetype> all;
  for (qsizetype i = 0; i < sales.size(); ++i) {
    all.push_back(i);
    if (search.matches(sales.at(i))) expected.push_back(i);
  }
  EXPECT_EQ(sales.matching({.search = search}), expected);
  // Passing every position as the earlier result must change nothing.
  EXPECT_EQ(sales.matching({.search = search}, &all), expected);
  EXPECT_EQ(sales.matching({}).size(), all.size());
}

}  // namespace record_rows_test
}  // namespace carvelo
