// The workspace database of the local modes over the generated shop. The
// workspace file of each size is kept in the temporary folder between runs
// (it takes a while to store), so a run that measures only loads and writes
// holds no generated snapshot and its peak memory is the program's own:
//   carvelo_bench --benchmark_filter='loadDashboardCold/0'
//   carvelo_bench --benchmark_filter='sixtyWrites'   (peakMB: load + 60 writes)

#include "core/codec/snapshot_relations.h"
#include "data/local/local_database.h"
#include "data/local/snapshot_mapper.h"
#include "data/local/sql_inventory_query.h"
#include "data/local/sqlite.h"
#include "data/local/sqlite_business_repository.h"
#include "data/local/workspace_snapshot_cache.h"
#include "data/local/workspace_write_transaction.h"
#include "support/bench_commands.h"
#include "support/large_snapshot.h"
#include "support/owner_grant.h"
#include "support/stored_workspace.h"

#include <QDateTime>
#include <QPromise>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

using namespace carvelo;
using carvelo::bench::SnapshotScale;

namespace workspace_bench {

const LocalWorkspace kWorkspace = bench::benchWorkspace();
using bench::benchNow;

QString workspace(SnapshotScale scale) { return bench::storedShop(scale); }

SqliteRepositoryOptions options(bool authorized) {
  SqliteRepositoryOptions result;
  result.clock = [] { return benchNow(); };
  if (authorized) result.authorizedWorkspace = std::make_shared<bench::OwnerWorkspace>();
  return result;
}

// The largest resident size of the process so far, in MB.
void reportPeakMemory(benchmark::State& state) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peakMB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Forgets every decoded snapshot and index, as a newly started program has
// none; what an earlier load left running in the background ends first.
void forgetDecoded() {
  WorkspaceSnapshotCache::instance().waitForBackgroundWork();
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

// Every row of every table read and touched, without decoding: what a
// cold load cannot do with less.
void plainRead(benchmark::State& state) {
  const auto scale = static_cast<SnapshotScale>(state.range(0));
  const QString path = workspace(scale);
  for (auto _ : state) {
    auto connection = sqlite::Connection::open(path, sqlite::Connection::kReadOnly);
    connection.exec("BEGIN");
    std::size_t bytes = 0;
    for (const char* table : LocalDatabase::recordTables()) {
      auto rows = connection.prepare(QStringLiteral("SELECT id,body FROM %1").arg(QLatin1String(table)));
      while (rows.step()) bytes += rows.columnUtf8View(0).size() + rows.columnUtf8View(1).size();
    }
    auto entries = connection.prepare("SELECT kind,key,value FROM ledger_map");
    while (entries.step()) bytes += entries.columnUtf8View(1).size() + entries.columnUtf8View(2).size();
    connection.exec("COMMIT");
    benchmark::DoNotOptimize(bytes);
  }
  state.SetLabel(bench::scaleName(scale));
}

// The everyday writes, each durable through the whole authorized path.
enum class WriteKind { sale, purchase, ret, payment, expense, adjustment };

const char* kindName(WriteKind kind) {
  switch (kind) {
    case WriteKind::sale:
      return "sale";
    case WriteKind::purchase:
      return "purchase";
    case WriteKind::ret:
      return "return";
    case WriteKind::payment:
      return "customer payment";
    case WriteKind::expense:
      return "expense";
    case WriteKind::adjustment:
      return "adjustment";
  }
  return "?";
}

// Fresh commands of one kind, built from the shop as loaded (outside any
// timing). Keys differ from run to run: the workspace file outlives the process.
class Writes {
 public:
  Writes(WriteKind kind, const DashboardSnapshot& shop, qsizetype count) : kind_(kind), shop_(shop) {
    serial_ = QDateTime::currentMSecsSinceEpoch() % 1000000000 * 1000;
    if (kind == WriteKind::sale) {
      // One unit of each item, so that runs against the kept file never run out of stock.
      sale_ = bench::saleCommand(shop);
      sale_.paidMinor = 0;
      for (SaleItem& item : sale_.items) {
        item.quantity = 1;
        sale_.paidMinor += item.unitPriceMinor;
      }
    }
    if (kind == WriteKind::purchase) purchase_ = bench::purchaseCommand(shop);
    if (kind == WriteKind::payment) payment_ = bench::customerPaymentCommand(shop);
    if (kind == WriteKind::ret) returns_ = bench::customerReturnCommands(shop, count);
  }

  SnapshotPtr send(SqliteBusinessRepository& repository) {
    const std::int64_t serial = ++serial_;
    switch (kind_) {
      case WriteKind::sale:
        return repository.confirmSale(bench::withSerial(sale_, serial)).result();
      case WriteKind::purchase:
        return repository.confirmPurchase(bench::withSerial(purchase_, serial)).result();
      case WriteKind::ret: {
        const ProcessReturn command = bench::withSerial(returns_.at(next_++ % returns_.size()), serial);
        return repository.executeLedger(LedgerCommand(command)).result();
      }
      case WriteKind::payment: {
        // A small payment on the same bills: there is always some left to pay.
        RecordPayment command = bench::withSerial(payment_, serial);
        command.amountMinor = 100;
        return repository.executeLedger(LedgerCommand(command)).result();
      }
      case WriteKind::expense:
        return repository.executeLedger(LedgerCommand(bench::expenseCommand(shop_, serial))).result();
      case WriteKind::adjustment:
        return repository.adjustStock(bench::adjustmentCommand(shop_, serial)).result();
    }
    return nullptr;
  }

 private:
  WriteKind kind_;
  const DashboardSnapshot& shop_;
  std::int64_t serial_ = 0;
  std::size_t next_ = 0;
  CreateSaleCommand sale_;
  CreatePurchaseCommand purchase_;
  RecordPayment payment_;
  std::vector<ProcessReturn> returns_;
};

// Each later write on a workspace this process has loaded and written once.
void laterWrite(benchmark::State& state) {
  const auto kind = static_cast<WriteKind>(state.range(0));
  const auto scale = static_cast<SnapshotScale>(state.range(1));
  SqliteBusinessRepository repository(workspace(scale), kWorkspace, options(true));
  const SnapshotPtr shop = repository.loadDashboard().result();
  Writes writes(kind, *shop, 64);
  WorkspaceSnapshotCache::instance().waitForBackgroundWork();
  writes.send(repository);
  for (auto _ : state) benchmark::DoNotOptimize(writes.send(repository));
  reportPeakMemory(state);
  state.SetLabel(std::string(kindName(kind)) + " " + bench::scaleName(scale));
}

// The first write of a process that has just loaded the workspace from its
// rows: the load is not timed, but whatever it left to do before a write
// can derive its lookups is.
void firstWriteAfterColdLoad(benchmark::State& state) {
  const auto kind = static_cast<WriteKind>(state.range(0));
  const auto scale = static_cast<SnapshotScale>(state.range(1));
  SqliteBusinessRepository repository(workspace(scale), kWorkspace, options(true));
  const SnapshotPtr shop = repository.loadDashboard().result();
  Writes writes(kind, *shop, 16);
  for (auto _ : state) {
    state.PauseTiming();
    forgetDecoded();
    repository.loadDashboard().result();
    state.ResumeTiming();
    benchmark::DoNotOptimize(writes.send(repository));
  }
  reportPeakMemory(state);
  state.SetLabel(std::string(kindName(kind)) + " " + bench::scaleName(scale));
}

// A working day at full size: one load and sixty writes of every kind. Run
// alone, its peakMB is the program's.
void sixtyWrites(benchmark::State& state) {
  SqliteBusinessRepository repository(workspace(SnapshotScale::full), kWorkspace, options(true));
  for (auto _ : state) {
    const SnapshotPtr shop = repository.loadDashboard().result();
    std::vector<Writes> kinds;
    for (int kind = 0; kind <= int(WriteKind::adjustment); ++kind) kinds.emplace_back(WriteKind(kind), *shop, 10);
    for (int i = 0; i < 60; ++i) kinds[std::size_t(i) % kinds.size()].send(repository);
  }
  reportPeakMemory(state);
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

BENCHMARK(workspaceOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(loadDashboardCold)->Arg(2)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(loadDashboardWarm)->Arg(2)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(plainRead)->Arg(2)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(laterWrite)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 5, 1), {2, 1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK(firstWriteAfterColdLoad)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {2, 1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(sixtyWrites)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(sqlInventoryPage)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace workspace_bench
