/*
 * Checks a memo that runs its reader once per snapshot and key. The reader returns a running
 * count, so the value shows which run produced it.
 */
#include "features/shared/snapshot_memo.h"

#include "core/records/dashboard_snapshot.h"

#include <gtest/gtest.h>

#include <memory>

namespace carvelo {
namespace snapshot_memo_test {

SnapshotPtr shop() { return DashboardSnapshot::create(SnapshotData{}); }

TEST(SnapshotMemoTest, ReadsOncePerSnapshotAndKey) {
  SnapshotMemo<int, int> memo;
  int reads = 0;
  const auto read = [&] { return ++reads; };
  const SnapshotPtr first = shop();
  EXPECT_EQ(*memo.of(first, 1, read), 1);
  EXPECT_EQ(*memo.of(first, 1, read), 1) << "kept";
  EXPECT_EQ(*memo.of(first, 2, read), 2) << "another key";
  const SnapshotPtr second = shop();
  // The key is unchanged, but both snapshots are separate objects with equal content, so identity
  // decides.
  EXPECT_EQ(*memo.of(second, 2, read), 3) << "another snapshot";
  EXPECT_EQ(reads, 3);
}

TEST(SnapshotMemoTest, HoldsNoSnapshotAndNeverTakesALaterOneForOneGone) {
  SnapshotMemo<int> memo;
  int reads = 0;
  const auto read = [&] { return ++reads; };
  std::weak_ptr<const DashboardSnapshot> gone;
  {
    const SnapshotPtr first = shop();
    gone = first;
    memo.of(first, true, read);
  }
  EXPECT_TRUE(gone.expired()) << "the memo kept it alive";
  // The new snapshot may land at the freed address; a memo comparing bare addresses would then
  // answer 1.
  const SnapshotPtr later = shop();
  EXPECT_EQ(*memo.of(later, true, read), 2);
}

}  // namespace snapshot_memo_test
}  // namespace carvelo
