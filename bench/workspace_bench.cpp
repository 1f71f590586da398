// The workspace database of the local modes over the generated shop. The
// workspace file of each size is kept in the temporary folder between runs
// (it takes a while to store), so a run that measures only loads holds no
// generated snapshot and its peak memory is the program's own:
//   /usr/bin/time -v carvelo_bench --benchmark_filter='loadDashboardCold/0'

#include "data/local/local_database.h"
#include "data/local/snapshot_mapper.h"
#include "data/local/sql_inventory_query.h"
#include "data/local/sqlite_business_repository.h"
#include "data/local/workspace_snapshot_cache.h"
#include "data/local/workspace_write_transaction.h"
#include "data/snapshot_relations.h"
#include "support/bench_commands.h"
#include "support/large_snapshot.h"
#include "support/stored_workspace.h"

#include <QDateTime>
#include <QPromise>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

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
using bench::benchNow;

// The workspace file holding the generated shop of one size, stored once.
QString workspace(SnapshotScale scale) {
  return bench::storedWorkspace(QStringLiteral("carvelo-bench-%1.sqlite").arg(QLatin1String(bench::scaleName(scale))),
                                kWorkspace, [scale] { return bench::largeSnapshot(scale); });
}

SqliteRepositoryOptions options(bool authorized) {
  SqliteRepositoryOptions result;
  result.clock = [] { return benchNow(); };
  if (authorized) result.authorizedWorkspace = std::make_shared<OwnerWorkspace>();
  return result;
}

// The largest resident size of the process so far, in MB.
void reportPeakMemory(benchmark::State& state) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peakMB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Forgets every decoded snapshot and index, as a newly started program has none.
void forgetDecoded() {
  WorkspaceSnapshotCache::instance().clear();
  releaseRelationIndex();
}

void workspaceOpen(benchmark::State& state) {
  const QString path = workspace(SnapshotScale::full);
  for (auto _ : state) LocalDatabase::open(path).close();
}

void loadDashboardCold(benchmark::State& state) {
  const auto scale = static_cast<SnapshotScale>(state.range(0));
  SqliteBusinessRepository repository(workspace(scale), kWorkspace, options(false));
  for (auto _ : state) {
    state.PauseTiming();
    forgetDecoded();
    state.ResumeTiming();
    benchmark::DoNotOptimize(repository.loadDashboard().result());
  }
  reportPeakMemory(state);
  state.SetLabel(bench::scaleName(scale));
}

void loadDashboardWarm(benchmark::State& state) {
  const auto scale = static_cast<SnapshotScale>(state.range(0));
  SqliteBusinessRepository repository(workspace(scale), kWorkspace, options(false));
  repository.loadDashboard().result();
  for (auto _ : state) benchmark::DoNotOptimize(repository.loadDashboard().result());
  reportPeakMemory(state);
  state.SetLabel(bench::scaleName(scale));
}

// A durable sale through the whole authorized path, on a workspace this
// process has already read and written once.
void authorizedSale(benchmark::State& state) {
  const auto scale = static_cast<SnapshotScale>(state.range(0));
  SqliteBusinessRepository repository(workspace(scale), kWorkspace, options(true));
  // One unit of each item, so that runs against the kept file never run out of stock.
  CreateSaleCommand base = bench::saleCommand(*repository.loadDashboard().result());
  base.paidMinor = 0;
  for (SaleItem& item : base.items) {
    item.quantity = 1;
    base.paidMinor += item.unitPriceMinor;
  }
  // Keys differ from run to run: the workspace file outlives the process.
  const std::int64_t first = QDateTime::currentMSecsSinceEpoch() % 1000000000 * 1000;
  std::int64_t serial = first;
  repository.confirmSale(bench::withSerial(base, ++serial)).result();
  for (auto _ : state) {
    benchmark::DoNotOptimize(repository.confirmSale(bench::withSerial(base, ++serial)).result());
  }
  reportPeakMemory(state);
  state.SetLabel(bench::scaleName(scale));
}

// An inventory page as the running program asks for it: the dashboard has
// loaded the workspace, so its decoded snapshot is held.
void sqlInventoryPage(benchmark::State& state) {
  const QString path = workspace(SnapshotScale::full);
  SqliteBusinessRepository(path, kWorkspace, options(false)).loadDashboard().result();
  const IndexedInventoryRepository inventory(path, kWorkspace);
  InventoryQuery query;
  query.sort = static_cast<InventorySort>(state.range(0));
  query.page = 3;
  for (auto _ : state) benchmark::DoNotOptimize(inventory.queryInventory(query, benchNow()).result());
}

}  // namespace

BENCHMARK(workspaceOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(loadDashboardCold)->Arg(2)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(loadDashboardWarm)->Arg(2)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(authorizedSale)->Arg(2)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(sqlInventoryPage)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
