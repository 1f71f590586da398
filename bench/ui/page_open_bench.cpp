#include "app/app_scope.h"
#include "core/codec/snapshot_relations.h"
#include "data/local/sqlite_business_repository.h"
#include "data/local/workspace_snapshot_cache.h"
#include "features/dashboard/dashboard_screen.h"
#include "features/invoices/invoices_screen.h"
#include "features/ledger/operations_screen.h"
#include "features/records/records_controller.h"
#include "features/records/records_screen.h"
#include "support/stored_workspace.h"
#include "ui/styled_window.h"

#include <QApplication>
#include <QPushButton>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

using namespace carvelo;
using namespace carvelo::bench;

namespace page_open_bench {

// The stored workspace as the local program reads it (its own strings, its
// lookups built in the background after the read), nothing decoded kept
// from an earlier iteration.
std::shared_ptr<DemoRepository> storedRepository() {
  WorkspaceSnapshotCache::instance().waitForBackgroundWork();
  WorkspaceSnapshotCache::instance().clear();
  releaseRelationIndex();
  SqliteRepositoryOptions options;
  options.clock = [] { return benchNow(); };
  return std::make_shared<SqliteBusinessRepository>(storedShop(SnapshotScale::full), benchWorkspace(), options);
}

// The running program as the user leaves the start page: the shop just
// loaded and the dashboard shown over it, what the load started in the
// background done.
std::unique_ptr<AppScope> afterDashboard(StyledWindow& window) {
  auto scope = std::make_unique<AppScope>(AppScopeOverrides{.repository = storedRepository()});
  while (!scope->dashboardProvider().value().hasData()) QCoreApplication::processEvents();
  DashboardScreen dashboard(*scope);
  window.open(dashboard);
  WorkspaceSnapshotCache::instance().waitForBackgroundWork();
  return scope;
}

using MakePage = std::function<QWidget*(AppScope&)>;

// The page built, laid out and painted in the styled window over the
// stored shop, without the program's shell and router (the program's own
// window is timed in program_pages_bench.cpp).
void openPage(benchmark::State& state, const MakePage& make) {
  storedShop(SnapshotScale::full);
  StyledWindow window;
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<AppScope> scope = afterDashboard(window);
    state.ResumeTiming();
    std::unique_ptr<QWidget> page(make(*scope));
    window.open(*page);
    state.PauseTiming();
    page.reset();
    scope.reset();
    state.ResumeTiming();
  }
}

QWidget* returns(AppScope& scope) { return new OperationsScreen(scope, LedgerWorkspace::returns); }
QWidget* invoices(AppScope& scope) { return new InvoicesScreen(scope, std::nullopt); }
QWidget* transactions(AppScope& scope) { return new RecordsScreen(scope, {.view = RecordView::transactions}); }

void returnsOpened(benchmark::State& state) { openPage(state, returns); }
void invoicesOpened(benchmark::State& state) { openPage(state, invoices); }
void transactionsOpened(benchmark::State& state) { openPage(state, transactions); }

// The "All recorded" chip of the open transactions page, from the click to
// every stock movement counted and totalled and the first page painted.
void transactionsAllRecorded(benchmark::State& state) {
  storedShop(SnapshotScale::full);
  StyledWindow window;
  qsizetype rows = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<AppScope> scope = afterDashboard(window);
    auto page = std::make_unique<RecordsScreen>(*scope, RecordsParameters{.view = RecordView::transactions});
    window.open(*page);
    auto* chip = page->findChild<QPushButton*>(QStringLiteral("records-period-all"));
    if (!chip) {
      state.SkipWithError("no \"All recorded\" chip");
      break;
    }
    state.ResumeTiming();
    chip->click();
    window.paint(*page);
    state.PauseTiming();
    rows = page->controller()->matchingCount();
    page.reset();
    scope.reset();
    state.ResumeTiming();
  }
  state.counters["rows"] = static_cast<double>(rows);
}

void threeTimesThree(benchmark::internal::Benchmark* bench) {
  bench->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(true);
}

BENCHMARK(returnsOpened)->Apply(threeTimesThree);
BENCHMARK(invoicesOpened)->Apply(threeTimesThree);
BENCHMARK(transactionsOpened)->Apply(threeTimesThree);
BENCHMARK(transactionsAllRecorded)->Apply(threeTimesThree);

}  // namespace page_open_bench
