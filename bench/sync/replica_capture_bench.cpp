// What capturing the sync context adds to one sale write on a replica of the
// generated shop whose every record is registered (about 1.6 million
// sync_entity rows at full size). Each iteration captures in a transaction
// that is rolled back, so every one registers the same new records:
//   carvelo_bench --benchmark_filter='captureSale'

#include "core/codec/snapshot_diff.h"
#include "core/codec/stored_record_lists.h"
#include "core/engine/apply_command.h"
#include "data/local/local_database.h"
#include "data/local/snapshot_mapper.h"
#include "data/local/sqlite.h"
#include "data/local/workspace_write_transaction.h"
#include "data/sync/sqlite_replica_registry.h"
#include "ledger_wire/command_envelope.h"
#include "support/bench_commands.h"
#include "support/large_snapshot.h"
#include "support/registered_replica.h"
#include "support/stored_workspace.h"

#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

using namespace carvelo;
using carvelo::bench::SnapshotScale;

namespace replica_capture_bench {

// The replica file and one sale write over the shop, made once per scale.
struct SyncedShop {
  // Declared before `path`, which is built from it in the constructor. The directory and the
  // replica in it are deleted with this object.
  QTemporaryDir folder;
  QString path;
  SnapshotPtr before;
  SnapshotPtr after;
  Json recordEffects;
  Json envelope;
  qint64 registered = 0;

  explicit SyncedShop(SnapshotScale scale) : path(folder.filePath(QStringLiteral("replica.sqlite"))) {
    before = bench::largeSnapshot(scale);
    // Run without a command, this sets up the workspace in the new file before it is opened for
    // registration below.
    WorkspaceWriteTransaction::execute(path, bench::benchWorkspace(), bench::benchNow(), std::nullopt);
    {
      LocalDatabase database = LocalDatabase::open(path);
      sqlite::Transaction transaction(database.connection());
      // Only the records of `before` are registered, so those the sale adds are still unknown to
      // the registry when a capture runs.
      bench::registerEveryRecord(database, *before);
      transaction.commit();
      auto count = database.connection().prepare("SELECT count(*) FROM sync_entity");
      count.step();
      registered = count.columnInt64(0);
    }
    const CreateSaleCommand sale = bench::saleCommand(*before);
    const SnapshotPtr result = applyCommand(before, sale);
    const SnapshotDiff created = diffSnapshots(*before, *result);
    // The random ids are drawn once here, so every iteration captures the same new records.
    after = SnapshotMapper::stableNewIds(*before, result, created,
                                         [] { return QUuid::createUuid().toString(QUuid::WithoutBraces); });
    // Diffed again because `created` describes `result`, whose new records did not yet have their
    // final ids.
    recordEffects = changedRecordEffects(*before, *after, diffSnapshots(*before, *after));
    envelope = wire::encodeLocalCommand(sale);
  }
};

// The benchmark library may call a benchmark function several times to settle its iteration count;
// the cache keeps the costly setup to one per scale. If construction throws, the slot stays null
// and the next call tries again.
SyncedShop& syncedShop(SnapshotScale scale) {
  static std::map<SnapshotScale, std::unique_ptr<SyncedShop>> shops;
  std::unique_ptr<SyncedShop>& shop = shops[scale];
  if (!shop) shop = std::make_unique<SyncedShop>(scale);
  return *shop;
}

void captureSale(benchmark::State& state) {
  const auto scale = static_cast<SnapshotScale>(state.range(0));
  SyncedShop& shop = syncedShop(scale);
  LocalDatabase database = LocalDatabase::open(shop.path);
  sqlite::Connection& connection = database.connection();
  const QString type = QString::fromStdString(shop.envelope.at("type").get<std::string>());
  const ReplicaWrite write{*shop.before, *shop.after, shop.recordEffects, type, shop.envelope.at("payload")};
  std::optional<Json> context;
  for (auto _ : state) {
    state.PauseTiming();
    // IMMEDIATE takes SQLite's write lock here, in the paused part, rather than at the first write
    // inside the timed capture.
    connection.exec("BEGIN IMMEDIATE");
    state.ResumeTiming();
    context = SqliteReplicaRegistry(database).capture(write);
    state.PauseTiming();
    // Without the rollback, the second iteration would find the sale's records already registered
    // and measure less work.
    connection.exec("ROLLBACK");
    state.ResumeTiming();
  }
  // `context` holds the last iteration's result. An empty one must stop here, since the counters
  // below dereference it.
  if (!context) {
    state.SkipWithError("no sync context was captured");
    return;
  }
  // Built once after the loop, so it is not timed; it serves only to measure the journal entry's
  // size.
  const Json journal =
      wire::journalPayload(shop.envelope, wire::JournalEntryContext{
                                              .occurredAt = bench::benchNow(),
                                              .operationId = QStringLiteral("device:sale:bench-sale-0"),
                                              .shopId = bench::benchWorkspace().shopId,
                                              .actorId = bench::benchWorkspace().actorId,
                                              .syncContext = context,
                                              .shopLocalDate = QStringLiteral("2026-01-01"),
                                              .timezone = QStringLiteral("Asia/Kathmandu"),
                                              .recordEffects = shop.recordEffects,
                                          });
  state.counters["registered"] = static_cast<double>(shop.registered);
  state.counters["expectedVersions"] = static_cast<double>(context->at("expectedVersions").size());
  // A text of size 1536 is reported as 1.5.
  state.counters["journalKB"] = static_cast<double>(wire::localCommandJsonText(journal).size()) / 1024.0;
  state.SetLabel(bench::scaleName(scale));
}

// The enum values travel as ints and are cast back from `state.range(0)`; each scale gets its own
// shop.
BENCHMARK(captureSale)->Arg(int(SnapshotScale::quarter))->Arg(int(SnapshotScale::full))->Unit(benchmark::kMicrosecond);

}  // namespace replica_capture_bench
