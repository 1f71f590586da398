#include "core/codec/snapshot_relations.h"
#include "data/local/workspace_snapshot_cache.h"
#include "support/stored_workspace.h"
#include "ui/event_clock.h"
#include "ui/program_pages.h"
#include "ui/program_window.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

using namespace carvelo;
using namespace carvelo::bench;

namespace program_pages_bench {

// The program just started on the stored three-year shop, its dashboard
// painted and what the load started in the background done.
std::unique_ptr<ProgramWindow> startedProgram() {
  WorkspaceSnapshotCache::instance().waitForBackgroundWork();
  WorkspaceSnapshotCache::instance().clear();
  releaseRelationIndex();
  auto program = std::make_unique<ProgramWindow>(storedShop(SnapshotScale::full));
  WorkspaceSnapshotCache::instance().waitForBackgroundWork();
  return program;
}

// The page a click leaves: the dashboard, or for the dashboard itself the
// medicines.
const ProgramPage& pageBefore(const ProgramPage& page) {
  return programPage(page.path == QStringLiteral("/dashboard") ? QStringLiteral("Medicines")
                                                               : QStringLiteral("Dashboard"));
}

std::optional<double> openPage(ProgramWindow& program, const ProgramPage& page) {
  return program.open(page.path, [&] { return pageShown(program.page(), page); });
}

// From the click on the page's sidebar entry to the page painted in the
// window with its figures or rows: the router, the previous page taken
// down, the page built over the loaded workspace, laid out, polished and
// painted, and what that paint set off at once. `first`: the first visit
// after the start, each iteration a new start; otherwise a later visit in
// the same run, from the page before.
void pageOpened(benchmark::State& state, const ProgramPage& page, bool first) {
  storedShop(SnapshotScale::full);
  std::unique_ptr<ProgramWindow> program;
  const ProgramPage& before = pageBefore(page);
  for (auto _ : state) {
    state.PauseTiming();
    if (first || !program) {
      program.reset();
      program = startedProgram();
    }
    if (!pageShown(program->page(), before) && !openPage(*program, before)) {
      state.SkipWithError("the page before never showed");
      break;
    }
    state.ResumeTiming();
    EventClockSpan span;
    const std::optional<double> milliseconds = openPage(*program, page);
    if (!milliseconds) {
      state.SkipWithError("the page never showed");
      break;
    }
    state.SetIterationTime(*milliseconds / 1e3);
  }
  countEventTimes(state);
  program.reset();
}

const bool registered = [] {
  for (const ProgramPage& page : programPages()) {
    const std::string name = page.name.toStdString();
    benchmark::RegisterBenchmark(("pageOpenedFirst/" + name).c_str(),
                                 [&page](benchmark::State& state) { pageOpened(state, page, true); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(3)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark(("pageOpenedAgain/" + name).c_str(),
                                 [&page](benchmark::State& state) { pageOpened(state, page, false); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5)
        ->Repetitions(3)
        ->ReportAggregatesOnly(true);
  }
  return true;
}();

}  // namespace program_pages_bench
