/*
 * Adds up the outbox counts of each state but accepted: 2 blocked and 1 conflict beside 5 accepted
 * give 3, while accepted alone or an empty map gives 0.
 */
#include "data/workspace_backups.h"

#include <gtest/gtest.h>

namespace carvelo {
namespace workspace_backups_test {

TEST(RecoverySummaryTest, UnsyncedCountsEveryStateButAccepted) {
  const struct {
    RecoveryStateCounts counts;
    std::int64_t unsynced;
  } cases[] = {
      {{{"blocked", 2}, {"accepted", 5}, {"conflict", 1}}, 3},
      {{{"accepted", 5}}, 0},
      {{}, 0},
  };
  for (const auto& row : cases) {
    RecoverySummary summary;
    summary.outboxCounts = row.counts;
    EXPECT_EQ(summary.unsynced(), row.unsynced);
  }
}

}  // namespace workspace_backups_test
}  // namespace carvelo
