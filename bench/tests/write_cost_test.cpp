// The work of each everyday write, counted (records serialised, compared by
// the record effects, visited by the lookups and the relation checks, and
// decoded by a reload) on two generated shops whose histories differ five
// times in size. A write that walks the history, or rebuilds a lookup or
// reloads the file, shows here as a count that grows with the shop.

#include "support/everyday_commands.h"
#include "support/large_snapshot.h"
#include "support/owner_grant.h"

#include "core/records/calendar.h"
#include "core/support/write_work.h"
#include "data/local/local_database.h"
#include "data/local/snapshot_mapper.h"
#include "data/local/sqlite.h"
#include "data/local/workspace_snapshot_cache.h"
#include "data/local/workspace_write_transaction.h"
#include "data/snapshot_relations.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace carvelo::bench {
namespace {

const LocalWorkspace kShop{QStringLiteral("cost-shop"), QStringLiteral("cost-actor")};

struct CommandWork {
  int step = 0;
  WriteWork work;
};

// The shop stored in a fresh workspace, loaded as by a program just
// started, then the everyday commands, each counted on its own.
std::vector<CommandWork> everydayWork(SnapshotScale scale) {
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("cost.sqlite"));
  const SnapshotPtr seed = largeSnapshot(scale);
  const DateTime day = inventoryDay(seed->referenceDate());
  const DateTime now = DateTime::utc(day.year(), day.month(), day.day(), 6);
  WorkspaceWriteTransaction::execute(path, kShop, now, std::nullopt);
  {
    LocalDatabase database = LocalDatabase::open(path);
    sqlite::Transaction transaction(database.connection());
    SnapshotMapper(database).write(*seed);
    transaction.commit();
  }
  WorkspaceSnapshotCache::instance().clear();
  releaseRelationIndex();

  WorkspaceWriteOptions options;
  options.authorization = std::make_shared<OwnerGrant>();
  SnapshotPtr snapshot = WorkspaceWriteTransaction::execute(path, kShop, now, std::nullopt);
  // What a load leaves to build in the background is the load's, not the write's.
  WorkspaceSnapshotCache::instance().waitForBackgroundWork();

  std::vector<CommandWork> counted;
  int step = 0;
  for (const EverydayStep& next : everydaySteps()) {
    ++step;
    std::optional<LocalCommand> command;
    try {
      command = next(*snapshot);
    } catch (const std::exception&) {
    }
    if (!command) continue;
    writeWork() = {};
    snapshot = WorkspaceWriteTransaction::execute(path, kShop, now, command, std::nullopt, options);
    counted.push_back({step, writeWork()});
  }
  WorkspaceSnapshotCache::instance().clear();
  return counted;
}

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

}  // namespace
}  // namespace carvelo::bench
