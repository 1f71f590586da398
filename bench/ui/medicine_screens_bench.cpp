#include "app/app_scope.h"
#include "core/records/medicine_activity.h"
#include "data/business_session_repository.h"
#include "data/local/sqlite_business_repository.h"
#include "data/local/workspace_snapshot_cache.h"
#include "features/medicines/medicine_details_controller.h"
#include "features/medicines/medicine_details_screen.h"
#include "features/medicines/medicine_inventory_controller.h"
#include "features/medicines/medicine_inventory_screen.h"
#include "support/full_catalogue.h"
#include "support/large_shop_repository.h"
#include "support/stored_workspace.h"
#include "ui/field_keystrokes.h"
#include "ui/styled_window.h"

#include <QApplication>
#include <QHash>
#include <QLineEdit>

#include <benchmark/benchmark.h>

#include <memory>

using namespace carvelo;
using namespace carvelo::bench;

namespace medicine_screens_bench {

std::shared_ptr<DemoRepository> inMemory() {
  return std::make_shared<BusinessSessionRepository>(
      std::make_shared<LargeShopRepository>([] { return fullCatalogueSnapshot(); }));
}

// Each load gives the full catalogue as a cold load does: the same records
// in a new snapshot, none of its per-snapshot indexes built yet.
std::shared_ptr<DemoRepository> reloadedInMemory() {
  return std::make_shared<LargeShopRepository>(
      [] { return std::make_shared<const DashboardSnapshot>(*fullCatalogueSnapshot()); });
}

// The workspace database of the full catalogue, read through SQL, on the
// generated business day and `laterDays` after it.
std::shared_ptr<DemoRepository> database(std::shared_ptr<int> laterDays = std::make_shared<int>(0)) {
  const QString path = storedWorkspace(QStringLiteral("carvelo-bench-full-catalogue.sqlite"), benchWorkspace(),
                                       [] { return fullCatalogueSnapshot(); });
  SqliteRepositoryOptions options;
  options.clock = [laterDays] { return benchNow().addDays(*laterDays); };
  return std::make_shared<SqliteBusinessRepository>(path, benchWorkspace(), options);
}

void runUntil(const std::function<bool()>& done) {
  while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

// The dashboard loaded again, as the running program holds it before a page opens.
void reloadDashboard(AppScope& scope) {
  scope.dashboardProvider().invalidate();
  runUntil([&] {
    const AsyncValue<SnapshotPtr>& dashboard = scope.dashboardProvider().value();
    return !dashboard.loading && dashboard.hasData();
  });
}

bool inventoryShown(const MedicineInventoryScreen& screen) {
  const InventoryListState& list = screen.controller().list();
  return list.shownPage() && !list.pageLoading() && !screen.controller().workspace().loading;
}

// The inventory screen, loaded and laid out, its first page shown. As in
// the running program, whose header shows the dashboard's clinic, the
// dashboard is loaded too: a workspace database is then held decoded.
struct OpenInventory {
  explicit OpenInventory(std::shared_ptr<DemoRepository> repository)
      : scope(AppScopeOverrides{.repository = std::move(repository)}), screen(scope) {
    runUntil([&] { return !scope.dashboardProvider().value().loading; });
    window.place(screen);
    runUntil([&] { return pageShown(); });
  }

  bool pageShown() const { return inventoryShown(screen); }

  StyledWindow window;  // first: it outlives the screen it holds
  AppScope scope;
  MedicineInventoryScreen screen;
};

// Types "amox" and takes it back again, one keystroke and the page it asks
// for on screen per iteration.
void typeInSearch(benchmark::State& state, std::shared_ptr<DemoRepository> repository) {
  fullCatalogueSnapshot();
  OpenInventory open(std::move(repository));
  typeAndErase(state, open.screen.searchField(), QStringLiteral("amox"), [&open] {
    runUntil([&] { return open.pageShown(); });
    QCoreApplication::processEvents();
  });
  state.counters["medicines"] = static_cast<double>(fullCatalogueSnapshot()->medicines().size());
}

void inventorySearchKeystrokeInMemory(benchmark::State& state) { typeInSearch(state, inMemory()); }
void inventorySearchKeystrokeFromSql(benchmark::State& state) { typeInSearch(state, database()); }

// The Medicines page as a user first opens it after the dashboard loaded:
// from nothing to its figures, form and first page laid out and painted in
// the styled window. Each iteration starts from a snapshot none has read
// yet: in memory a new load, from SQL the workspace on the next day.
void inventoryOpen(benchmark::State& state, bool fromSql) {
  fullCatalogueSnapshot();
  const auto laterDays = std::make_shared<int>(0);
  AppScope scope(AppScopeOverrides{.repository = fromSql ? database(laterDays) : reloadedInMemory()});
  StyledWindow window;
  for (auto _ : state) {
    state.PauseTiming();
    ++*laterDays;
    reloadDashboard(scope);
    WorkspaceSnapshotCache::instance().waitForBackgroundWork();
    state.ResumeTiming();
    auto screen = std::make_unique<MedicineInventoryScreen>(scope);
    window.place(*screen);
    runUntil([&] { return inventoryShown(*screen); });
    window.paint(*screen);
    state.PauseTiming();
    if (!screen->table()) state.SkipWithError("no page shown");
    screen.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
}

// The medicine with the most sale lines.
QString bestSeller(const DashboardSnapshot& snapshot) {
  QHash<QString, int> lines;
  for (const SaleLine& line : snapshot.saleLines()) ++lines[line.medicineId];
  QString best;
  for (auto it = lines.begin(); it != lines.end(); ++it) {
    if (best.isEmpty() || it.value() > lines.value(best)) best = it.key();
  }
  return best;
}

// The details page of the best seller, from nothing to laid out and
// painted in the program's styled window, with the dashboard already loaded:
// the first page opened on that snapshot, or one opened again. A table that
// paint shows is built right after it, and counted.
void bestSellerDetails(benchmark::State& state, bool first) {
  const SnapshotPtr shop = fullCatalogueSnapshot();
  const QString medicineId = bestSeller(*shop);
  AppScope scope(AppScopeOverrides{.repository = reloadedInMemory()});
  reloadDashboard(scope);
  StyledWindow window;
  for (auto _ : state) {
    if (first) {
      state.PauseTiming();
      reloadDashboard(scope);
      state.ResumeTiming();
    }
    auto screen = std::make_unique<MedicineDetailsScreen>(scope, medicineId, std::nullopt);
    window.open(*screen);
    if (screen->controller().state() != MedicineRecordSource::State::loaded) state.SkipWithError("not loaded");
    state.PauseTiming();
    state.counters["tablesBuilt"] = builtTables(*screen);
    screen.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
  qsizetype sold = 0;
  for (const SaleLine& line : shop->saleLines()) sold += line.medicineId == medicineId;
  state.counters["saleLines"] = static_cast<double>(sold);
}

// The index of every medicine's history that the details page reads, built
// once per snapshot on the first details page opened.
void medicineActivityBuild(benchmark::State& state) {
  const SnapshotPtr shop = fullCatalogueSnapshot();
  for (auto _ : state) benchmark::DoNotOptimize(MedicineActivity(*shop));
  state.counters["records"] = static_cast<double>(shop->saleLines().size() + shop->purchaseLines().size() +
                                                  shop->stockMovements().size() + shop->openingBalances().size());
}

BENCHMARK(inventorySearchKeystrokeInMemory)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(inventorySearchKeystrokeFromSql)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(inventoryOpen, inMemory, false)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(inventoryOpen, fromSql, true)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(bestSellerDetails, firstOpen, true)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(bestSellerDetails, openedAgain, false)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(medicineActivityBuild)->Unit(benchmark::kMillisecond);

}  // namespace medicine_screens_bench
