/*
 * Checks that a RecordList presents chosen records of a snapshot through indexing, iteration and
 * copying out, and that a default-built list is empty.
 */
#include "core/queries/record_list.h"

#include <gtest/gtest.h>

#include <vector>

using namespace carvelo;

namespace record_list_test {

Sale sale(const char* id) {
  Sale s;
  s.id = QString::fromUtf8(id);
  return s;
}

TEST(RecordList, ListsChosenRecordsInOrderAndOutlivesItsSnapshotPointer) {
  SnapshotPtr snapshot = DashboardSnapshot::create(
      {.referenceDate = DateTime::utc(2026, 11, 10), .sales = {sale("a"), sale("b"), sale("c")}});
  // The numbers are positions in sales(), and their order is the list's order: {2, 0} gives c,
  // then a, and leaves b out.
  const RecordList<Sale> list(snapshot, snapshot->sales(), {2, 0});
  snapshot.reset();  // the list shares the snapshot

  ASSERT_EQ(list.size(), 2);
  EXPECT_FALSE(list.isEmpty());
  EXPECT_EQ(list[0].id, "c");
  EXPECT_EQ(list.at(1).id, "a");
  EXPECT_EQ(list.front().id, "c");
  EXPECT_EQ(list.back().id, "a");
  std::vector<QString> walked;
  for (const Sale& s : list) walked.push_back(s.id);
  EXPECT_EQ(walked, (std::vector<QString>{"c", "a"}));
  EXPECT_EQ(list.toList(), (QList<Sale>{sale("c"), sale("a")}));

  const RecordList<Sale> empty;
  EXPECT_TRUE(empty.isEmpty());
  EXPECT_EQ(empty.begin(), empty.end());
  EXPECT_TRUE(empty.toList().isEmpty());
}

}  // namespace record_list_test
