// The work of each everyday write, counted (records serialised, compared by
// the record effects, visited by the lookups and the relation checks, and
// decoded by a reload) on two generated shops whose histories differ five
// times in size. A write that walks the history, or rebuilds a lookup or
// reloads the file, shows here as a count that grows with the shop.

#include "support/everyday_commands.h"
#include "support/everyday_work.h"

#include <gtest/gtest.h>

#include <vector>

namespace carvelo::bench {
namespace write_cost_test {

TEST(WriteCost, EverydayWritesCostWhatTheyChangeWhateverTheHistory) {
  const std::vector<CommandWork> smaller = everydayWork(SnapshotScale::tiny);
  const std::vector<CommandWork> larger = everydayWork(SnapshotScale::small);
  ASSERT_EQ(smaller.size(), everydaySteps().size());
  ASSERT_EQ(larger.size(), smaller.size());
  for (std::size_t i = 0; i < smaller.size(); ++i) {
    const WriteWork& a = smaller[i].work;
    const WriteWork& b = larger[i].work;
    SCOPED_TRACE(::testing::Message() << "step " << smaller[i].step << ": serialised " << a.serialised << "/"
                                      << b.serialised << ", effects " << a.effectsVisited << "/" << b.effectsVisited
                                      << ", index " << a.indexVisited << "/" << b.indexVisited << ", relations "
                                      << a.relationsVisited << "/" << b.relationsVisited << ", decoded "
                                      << a.recordsDecoded << "/" << b.recordsDecoded);
    // Nothing is read again or built from the whole history.
    EXPECT_EQ(b.recordsDecoded, 0u);
    EXPECT_EQ(b.indexVisited, 0u);
    // Per record the write changed, the work is the same at both sizes.
    const double perChangeSmaller = double(a.total()) / double(std::max<std::uint64_t>(a.effectsVisited, 1));
    const double perChangeLarger = double(b.total()) / double(std::max<std::uint64_t>(b.effectsVisited, 1));
    EXPECT_LE(perChangeLarger, perChangeSmaller + 1.0);
    EXPECT_LE(b.total(), 64 * std::max<std::uint64_t>(b.effectsVisited, 1));
  }
}

}  // namespace write_cost_test
}  // namespace carvelo::bench
