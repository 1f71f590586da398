#include "data/sync/replica_page_check.h"
#include "ledger_pages.h"
#include "sync_cycle_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

using namespace carvelo;
using namespace carvelo::testing;
namespace p = carvelo::testing::pages;

namespace pulled_page_cost_test {

class PulledPageCostTest : public SyncCycleFixture {
 protected:
  // The next `count` journal entries, an expense each.
  Json expenses(int count) {
    Json entries = Json::array();
    for (int k = 0; k < count; ++k) {
      ++cursor_;
      const std::string id = "exp-" + std::to_string(cursor_);
      entries.push_back(p::entry(cursor_, {p::effect("expenses", p::expense(id.c_str(), cursor_))}));
    }
    return entries;
  }
  std::string cyclePulling(int count) {
    Json entries = expenses(count);
    status(0);
    pageOf(std::move(entries), cursor_);
    return runCycle();
  }

  std::int64_t cursor_ = 0;
};

// The cycle's page runs on the workspace's own connection: it is checked
// against the snapshot the process keeps and leaves its result kept, so no
// page reads every row, however long the replica's history.
TEST_F(PulledPageCostTest, AWarmReplicaChecksEachPulledPageWithoutReadingEveryRow) {
  constexpr int kPage = 25;
  for (const int history : {kPage, 8 * kPage}) {
    SCOPED_TRACE(history);
    freshReplica();
    cursor_ = 0;
    const std::uint64_t fullReads = ReplicaPageCheck::fullReads();
    for (int pulled = 0; pulled < history; pulled += kPage) {
      ASSERT_EQ(cyclePulling(kPage), "busy=0 more=0 blocked=0 pushed=0 pulled=25");
    }
    ASSERT_EQ(cyclePulling(kPage), "busy=0 more=0 blocked=0 pushed=0 pulled=25");
    EXPECT_EQ(ReplicaPageCheck::fullReads(), fullReads);
    EXPECT_EQ(text("SELECT COUNT(*) FROM expense"), QString::number(history + kPage));
  }
}

}  // namespace pulled_page_cost_test
