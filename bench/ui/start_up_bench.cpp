#include "app/app_scope.h"
#include "core/codec/snapshot_relations.h"
#include "data/local/sqlite_business_repository.h"
#include "data/local/workspace_snapshot_cache.h"
#include "features/dashboard/dashboard_screen.h"
#include "support/stored_workspace.h"
#include "ui/styled_window.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

using namespace carvelo;
using namespace carvelo::bench;

namespace start_up_bench {

// What a program started on the stored three-year shop does before its
// user sees figures: the workspace read from its rows, the dashboard's
// figures, and the page laid out and painted.
void startUpToDashboard(benchmark::State& state) {
  const QString path = storedShop(SnapshotScale::full);
  StyledWindow window;
  std::optional<AppScope> scope;
  std::optional<DashboardScreen> screen;
  for (auto _ : state) {
    state.PauseTiming();
    // The last start's program is gone: nothing decoded, nothing running.
    screen.reset();
    scope.reset();
    WorkspaceSnapshotCache::instance().waitForBackgroundWork();
    WorkspaceSnapshotCache::instance().clear();
    releaseRelationIndex();
    state.ResumeTiming();
    SqliteRepositoryOptions options;
    options.clock = [] { return benchNow(); };
    scope.emplace(AppScopeOverrides{
        .repository = std::make_shared<SqliteBusinessRepository>(path, benchWorkspace(), options)});
    // Waits as the program's event loop does, asleep until the load posts its result.
    while (!scope->dashboardProvider().value().hasData()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    screen.emplace(*scope);
    window.open(*screen);
  }
  screen.reset();
  scope.reset();
}

BENCHMARK(startUpToDashboard)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

}  // namespace start_up_bench
