// The hosted confirmations panel opening on the till that journalled
// 200,000 server-confirmed operations over three years: from the panel
// placed on the shown window to its first rows painted, the list read on
// its worker included. Target: 300 ms.
//   carvelo_ui_bench --benchmark_filter=HostedConfirmationsPanel

#include "app/app_scope.h"
#include "features/shared/hosted_confirmations_model.h"
#include "features/shared/hosted_confirmations_panel.h"
#include "sync/support/journalled_replica.h"
#include "ui/design_system/paged_table.h"
#include "ui/styled_window.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <memory>

using namespace carvelo;
using namespace carvelo::bench;

namespace hosted_confirmations_panel_bench {

void openHostedConfirmationsPanel(benchmark::State& state) {
  auto scope = std::make_unique<AppScope>(AppScopeOverrides{.repository = hostedRepository(journalledReplica())});
  // The dashboard is loaded already, as on the sale screen that embeds the panel.
  while (!scope->dashboardProvider().value().hasData()) QCoreApplication::processEvents();
  StyledWindow window;
  int listed = 0;
  int shownRows = 0;
  bool expanded = false;
  for (auto _ : state) {
    std::unique_ptr<HostedConfirmationsPanel> panel(HostedConfirmationsPanel::ofScope(*scope));
    window.place(*panel);
    while (!panel->controller().entries() && !panel->controller().readFailed()) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    window.paint(*panel);
    state.PauseTiming();
    if (panel->controller().readFailed()) {
      state.SkipWithError("the saved transactions could not be read");
      break;
    }
    listed = panel->controller().model().rowCount();
    expanded = panel->isExpanded();
    shownRows = panel->table()->table() ? panel->table()->table()->rowCount() : 0;
    panel.reset();
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
  state.counters["listed"] = listed;
  state.counters["shownRows"] = shownRows;
  state.counters["expanded"] = expanded;
}

BENCHMARK(openHostedConfirmationsPanel)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace hosted_confirmations_panel_bench
