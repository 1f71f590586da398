/*
 * Times building and opening the dashboard screen in a styled window, with the shop's data loaded
 * once beforehand so that loading stays out of the measurement.
 */
#include "app/app_scope.h"
#include "data/business_session_repository.h"
#include "features/dashboard/dashboard_screen.h"
#include "support/large_shop_repository.h"
#include "support/large_snapshot.h"
#include "ui/styled_window.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <memory>

using namespace carvelo;
using namespace carvelo::bench;

namespace dashboard_screen_bench {

// The start page over the three-year shop: figures read, widgets built,
// laid out and painted once.
void dashboardShown(benchmark::State& state) {
  largeSnapshot(SnapshotScale::full);
  AppScope scope(AppScopeOverrides{.repository = std::make_shared<LargeShopRepository>()});
  while (!scope.dashboardProvider().value().hasData()) QCoreApplication::processEvents();
  StyledWindow window;
  for (auto _ : state) {
    // Scoped to the iteration, so every pass starts from a new screen and its destruction is timed
    // too; the window outlives them all.
    DashboardScreen screen(scope);
    window.open(screen);
  }
}

BENCHMARK(dashboardShown)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace dashboard_screen_bench
