#include "core/codec/snapshot_relations.h"
#include "data/local/workspace_snapshot_cache.h"
#include "support/stored_workspace.h"
#include "ui/event_clock.h"
#include "ui/program_window.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace carvelo;
using namespace carvelo::bench;

namespace start_up_bench {

// The program's start on the stored three-year shop, once the process and
// its application object stand: the host's window, the application
// library's start (its fonts, theme, app root, shell and router), the
// workspace read from its rows, and the dashboard's figures painted in the
// window, with what that paint set off at once. The counters say when the
// root stood and when the snapshot came.
void startUpToDashboard(benchmark::State& state) {
  const QString path = storedShop(SnapshotScale::full);
  std::unique_ptr<ProgramWindow> program;
  for (auto _ : state) {
    state.PauseTiming();
    // The last start's program is gone: nothing decoded, nothing running.
    program.reset();
    WorkspaceSnapshotCache::instance().waitForBackgroundWork();
    WorkspaceSnapshotCache::instance().clear();
    releaseRelationIndex();
    state.ResumeTiming();
    {
      EventClockSpan span;
      program = std::make_unique<ProgramWindow>(path);
    }
    state.PauseTiming();
    if (!dashboardFiguresShown(*program)) {
      state.SkipWithError("the dashboard's figures were never painted");
      break;
    }
    const ProgramWindow::StartTimes& times = program->startTimes();
    state.SetIterationTime(times.figuresPainted / 1e3);
    state.counters["rootMs"] = times.rootPlaced;
    state.counters["loadedMs"] = times.snapshotLoaded;
    state.counters["paintedMs"] = times.figuresPainted;
    state.ResumeTiming();
  }
  countEventTimes(state);
  program.reset();
}

BENCHMARK(startUpToDashboard)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

}  // namespace start_up_bench
