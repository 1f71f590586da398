/*
 * Runs the everyday steps against a generated shop in a temporary database and collects what each
 * write cost. Each step is built from the snapshot that the previous write returned. writeWork()
 * is shared state: it is reset just before a write and has to be read in the callback, before the
 * next write resets it.
 */
#include "support/everyday_work.h"

#include "core/codec/snapshot_relations.h"
#include "core/records/calendar.h"
#include "data/local/snapshot_mapper.h"
#include "data/local/sqlite.h"
#include "data/local/workspace_snapshot_cache.h"
#include "support/everyday_commands.h"
#include "support/owner_grant.h"

#include <QTemporaryDir>

namespace carvelo::bench {

namespace {

const LocalWorkspace kShop{QStringLiteral("cost-shop"), QStringLiteral("cost-actor")};

// Gives nothing when there is no operation yet or when the newest payload has no syncContext,
// since json_extract then yields NULL.
std::optional<Json> lastSyncContext(const QString& path) {
  LocalDatabase database = LocalDatabase::open(path);
  auto query = database.connection().prepare(
      "SELECT json_extract(payload,'$.syncContext') FROM local_operation ORDER BY rowid DESC LIMIT 1");
  if (!query.step() || query.isNull(0)) return std::nullopt;
  return parseJson(query.columnUtf8(0));
}

}  // namespace

void writeEverydayCommands(SnapshotScale scale, int rounds, WorkspaceWriteOptions options,
                           const std::function<void(LocalDatabase&, const DashboardSnapshot&)>& prepare,
                           const std::function<void(const QString& path, int step)>& written) {
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("cost.sqlite"));
  const SnapshotPtr seed = largeSnapshot(scale);
  const DateTime day = inventoryDay(seed->referenceDate());
  // Fixed at 06:00 UTC of the shop's business day, so results do not depend on the clock.
  const DateTime now = DateTime::utc(day.year(), day.month(), day.day(), 6);
  WorkspaceWriteTransaction::execute(path, kShop, now, std::nullopt);
  {
    LocalDatabase database = LocalDatabase::open(path);
    sqlite::Transaction transaction(database.connection());
    SnapshotMapper(database).write(*seed);
    if (prepare) prepare(database, *seed);
    transaction.commit();
  }
  // The seed was written straight to the file, so a snapshot cached by the first execute would
  // lack it.
  WorkspaceSnapshotCache::instance().clear();
  releaseRelationIndex();

  if (!options.authorization) options.authorization = std::make_shared<OwnerGrant>();
  SnapshotPtr snapshot = WorkspaceWriteTransaction::execute(path, kShop, now, std::nullopt);
  // What a load leaves to build in the background is the load's, not the write's.
  WorkspaceSnapshotCache::instance().waitForBackgroundWork();

  for (int round = 0; round < rounds; ++round) {
    int step = 0;
    for (const EverydayStep& next : everydaySteps(round)) {
      // Counted before a step can be skipped, so a number always means the same place in the list.
      ++step;
      std::optional<LocalCommand> command;
      // Only building a command may fail quietly; an exception from the write itself reaches the
      // caller.
      try {
        command = next(*snapshot);
      } catch (const std::exception&) {
      }
      if (!command) continue;
      writeWork() = {};
      snapshot = WorkspaceWriteTransaction::execute(path, kShop, now, command, std::nullopt, options);
      written(path, step);
    }
  }
  WorkspaceSnapshotCache::instance().clear();
}

std::vector<CommandWork> everydayWork(SnapshotScale scale, WorkspaceWriteOptions options,
                                      const std::function<void(LocalDatabase&, const DashboardSnapshot&)>& prepare) {
  std::vector<CommandWork> counted;
  // The callback runs right after each write, while the counters and the newest operation still
  // belong to that step.
  writeEverydayCommands(scale, 1, std::move(options), prepare, [&counted](const QString& path, int step) {
    counted.push_back({step, writeWork(), lastSyncContext(path)});
  });
  return counted;
}

}  // namespace carvelo::bench
