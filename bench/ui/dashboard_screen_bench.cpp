#include "app/app_scope.h"
#include "data/business_session_repository.h"
#include "features/dashboard/dashboard_screen.h"
#include "support/large_shop_repository.h"
#include "support/large_snapshot.h"
#include "ui/design_system/theme.h"

#include <QApplication>
#include <QImage>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <memory>

using namespace carvelo;
using namespace carvelo::bench;

namespace {

// The start page over the three-year shop: figures read, widgets built,
// laid out and painted once.
void dashboardShown(benchmark::State& state) {
  largeSnapshot(SnapshotScale::full);
  AppScope scope(AppScopeOverrides{.repository = std::make_shared<LargeShopRepository>()});
  while (!scope.dashboardProvider().value().hasData()) QCoreApplication::processEvents();
  // The window the program styles once; each iteration opens the page in it.
  QWidget window;
  applyCarveloTheme(&window, buildCarveloTheme());
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  window.resize(1440, 900);
  window.show();
  QCoreApplication::processEvents();
  // Painted into one kept image, as the window paints into its kept buffer.
  QImage frame(1440, 900, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    DashboardScreen screen(scope);
    layout->addWidget(&screen);
    QCoreApplication::processEvents();
    screen.render(&frame);
    benchmark::DoNotOptimize(frame.bits());
  }
}

}  // namespace

BENCHMARK(dashboardShown)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
