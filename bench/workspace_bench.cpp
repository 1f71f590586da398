#include "data/local/local_database.h"
#include "data/local/snapshot_mapper.h"
#include "data/local/sql_inventory_query.h"
#include "data/local/sqlite_business_repository.h"
#include "data/local/workspace_write_transaction.h"
#include "support/bench_commands.h"
#include "support/large_snapshot.h"

#include <QPromise>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace carvelo;
using carvelo::bench::SnapshotScale;

namespace {

// Grants every command as the owner; the benchmark measures the write, not identity.
class OwnerGrant : public VerifiedCommandAuthorization {
 public:
  QString commandType() const override { return {}; }
  QString grantRole() const override { return QStringLiteral("owner"); }
  void check(const QString&, const QString&, const QString&, const QString&) const override {}
};

class OwnerWorkspace : public AuthorizedWorkspace {
 public:
  QFuture<CommandAuthorizationPtr> authorize(const QString&, const QString&, const QString&,
                                             const QString&) override {
    QPromise<CommandAuthorizationPtr> promise;
    promise.start();
    promise.addResult(std::make_shared<OwnerGrant>());
    promise.finish();
    return promise.future();
  }
  QFuture<void> discardCachedGrant() override {
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
  }
};

const LocalWorkspace kWorkspace{QStringLiteral("bench-shop"), QStringLiteral("bench-actor")};

// A workspace file holding the generated shop, made once per scale.
struct Workspace {
  QTemporaryDir folder;
  QString path;
  DateTime now;
};

Workspace& workspace(SnapshotScale scale) {
  static std::map<SnapshotScale, std::unique_ptr<Workspace>> made;
  auto& entry = made[scale];
  if (!entry) {
    entry = std::make_unique<Workspace>();
    entry->path = entry->folder.filePath(QStringLiteral("operational.sqlite"));
    // The shop day in Kathmandu of 06:00 UTC is the generated reference day.
    const DateTime day = bench::largeSnapshotReferenceDate();
    entry->now = DateTime::utc(day.year(), day.month(), day.day(), 6);
    WorkspaceWriteTransaction::execute(entry->path, kWorkspace, entry->now, std::nullopt);
    LocalDatabase database = LocalDatabase::open(entry->path);
    // One transaction: the set-up is not what is measured, and a commit per row syncs per row.
    sqlite::Transaction transaction(database.connection());
    SnapshotMapper(database).write(*bench::largeSnapshot(scale));
    transaction.commit();
  }
  return *entry;
}

SqliteRepositoryOptions options(const DateTime& now, bool authorized) {
  SqliteRepositoryOptions result;
  result.clock = [now] { return now; };
  if (authorized) result.authorizedWorkspace = std::make_shared<OwnerWorkspace>();
  return result;
}

void loadDashboard(benchmark::State& state) {
  const auto scale = static_cast<SnapshotScale>(state.range(0));
  Workspace& shop = workspace(scale);
  SqliteBusinessRepository repository(shop.path, kWorkspace, options(shop.now, false));
  for (auto _ : state) benchmark::DoNotOptimize(repository.loadDashboard().result());
  state.SetLabel(bench::scaleName(scale));
}

void authorizedSale(benchmark::State& state) {
  const auto scale = static_cast<SnapshotScale>(state.range(0));
  Workspace& shop = workspace(scale);
  SqliteBusinessRepository repository(shop.path, kWorkspace, options(shop.now, true));
  const CreateSaleCommand base = bench::saleCommand(*bench::largeSnapshot(scale));
  int serial = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(repository.confirmSale(bench::withSerial(base, ++serial)).result());
  }
  state.SetLabel(bench::scaleName(scale));
}

void sqlInventoryPage(benchmark::State& state) {
  Workspace& shop = workspace(SnapshotScale::full);
  const IndexedInventoryRepository inventory(shop.path, kWorkspace);
  InventoryQuery query;
  query.sort = static_cast<InventorySort>(state.range(0));
  query.page = 3;
  for (auto _ : state) benchmark::DoNotOptimize(inventory.queryInventory(query, shop.now).result());
}

// The two halves of a page: opening the checked read on a fresh connection,
// and the page query on a connection that is already open.
void sqlInventoryOpenOnly(benchmark::State& state) {
  Workspace& shop = workspace(SnapshotScale::full);
  for (auto _ : state) readInventory(shop.path, kWorkspace, shop.now, [](sqlite::Connection&, const DateTime&) {});
}

void sqlInventoryPageOnOpenConnection(benchmark::State& state) {
  Workspace& shop = workspace(SnapshotScale::full);
  InventoryQuery query;
  query.sort = static_cast<InventorySort>(state.range(0));
  query.page = 3;
  readInventory(shop.path, kWorkspace, shop.now, [&](sqlite::Connection& connection, const DateTime& day) {
    for (auto _ : state) benchmark::DoNotOptimize(queryInventoryPage(connection, day, query));
  });
}

}  // namespace

BENCHMARK(loadDashboard)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(authorizedSale)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(sqlInventoryPage)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(sqlInventoryOpenOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(sqlInventoryPageOnOpenConnection)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
