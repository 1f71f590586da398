// The everyday writes of a synced replica on two generated shops whose
// histories differ five times in size, every stored record registered: what
// capturing each write's sync context looks at, and what the context names,
// follow what the write changed, not the shop.

#include "data/sync/sqlite_replica_registry.h"
#include "support/everyday_commands.h"
#include "support/everyday_work.h"
#include "support/registered_replica.h"

#include <gtest/gtest.h>

#include <vector>

namespace carvelo::bench {
namespace synced_write_cost_test {

std::vector<CommandWork> syncedWork(SnapshotScale scale) {
  WorkspaceWriteOptions options;
  options.replicaRegistry = sqliteReplicaRegistryFactory();
  return everydayWork(scale, options, &registerEveryRecord);
}

TEST(SyncedWriteCost, EveryWriteNamesWhatItChangesWhateverTheHistory) {
  const std::vector<CommandWork> smaller = syncedWork(SnapshotScale::tiny);
  const std::vector<CommandWork> larger = syncedWork(SnapshotScale::small);
  ASSERT_EQ(smaller.size(), everydaySteps().size());
  ASSERT_EQ(larger.size(), smaller.size());
  for (std::size_t i = 0; i < smaller.size(); ++i) {
    const CommandWork& a = smaller[i];
    const CommandWork& b = larger[i];
    ASSERT_TRUE(a.syncContext && b.syncContext) << "step " << a.step;
    const std::size_t namedA = a.syncContext->at("expectedVersions").size();
    const std::size_t namedB = b.syncContext->at("expectedVersions").size();
    SCOPED_TRACE(::testing::Message() << "step " << a.step << ": registry " << a.work.registryVisited << "/"
                                      << b.work.registryVisited << ", effects " << a.work.effectsVisited << "/"
                                      << b.work.effectsVisited << ", named " << namedA << "/" << namedB);
    // Per record the write changed, the registry's work and the records
    // named are bounded alike at both sizes.
    const std::uint64_t changedA = std::max<std::uint64_t>(a.work.effectsVisited, 1);
    const std::uint64_t changedB = std::max<std::uint64_t>(b.work.effectsVisited, 1);
    EXPECT_LE(b.work.registryVisited, 16 * changedB + 16);
    EXPECT_LE(double(b.work.registryVisited) / double(changedB), double(a.work.registryVisited) / double(changedA) + 4);
    EXPECT_LE(namedB, 6 * changedB + 6);
  }
}

}  // namespace synced_write_cost_test
}  // namespace carvelo::bench
