#include "app/app_scope.h"
#include "features/analytics/analytics_controller.h"
#include "features/analytics/analytics_figures.h"
#include "features/analytics/analytics_screen.h"
#include "features/analytics/medicine_analytics_view.h"
#include "features/analytics/medicine_records.h"
#include "support/large_shop_repository.h"
#include "support/large_snapshot.h"
#include "ui/styled_window.h"

#include <QApplication>
#include <QHash>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

using namespace carvelo;
using namespace carvelo::bench;

namespace analytics_screen_bench {

// The analytics page over the three-year shop, loaded and laid out.
struct OpenAnalytics {
  explicit OpenAnalytics(std::optional<QString> medicineId = std::nullopt)
      : scope(AppScopeOverrides{.repository = std::make_shared<LargeShopRepository>()}),
        screen(scope, std::move(medicineId)) {
    // The custom range is the whole history.
    const QDate last = largeSnapshotReferenceDate().date();
    screen.controller().setRangePicker([last](const RangePickRequest&) {
      return std::optional<DayRange>({last.addDays(1 - kLargeSnapshotDays), last});
    });
    window.place(screen);
    while (!scope.dashboardProvider().value().hasData()) QCoreApplication::processEvents();
    QCoreApplication::processEvents();
  }

  void settle() { window.paint(screen); }

  StyledWindow window;  // first: it outlives the screen it holds
  AppScope scope;
  AnalyticsScreen screen;
};

// One choice of a period: the figures of the new range read, every chart
// handed its data, the page laid out and painted.
void analyticsPeriod(benchmark::State& state) {
  largeSnapshot(SnapshotScale::full);
  OpenAnalytics open;
  const auto period = static_cast<ReportingPeriod>(state.range(0));
  const ReportingPeriod other = period == ReportingPeriod::daily ? ReportingPeriod::weekly : ReportingPeriod::daily;
  for (auto _ : state) {
    state.PauseTiming();
    open.screen.controller().choosePeriod(other);
    open.settle();
    state.ResumeTiming();
    open.screen.controller().choosePeriod(period);
    open.settle();
  }
  state.SetLabel(toString(period).toStdString());
}

// The ids of the medicines that sold the most units, best first.
QStringList bestSellers(const DashboardSnapshot& shop, int count) {
  QHash<QString, std::int64_t> units;
  for (const SaleLine& line : shop.saleLines()) units[line.medicineId] += line.quantity;
  QStringList ids = units.keys();
  std::sort(ids.begin(), ids.end(), [&units](const QString& a, const QString& b) { return units[a] > units[b]; });
  return ids.mid(0, count);
}

// Opening one of the two best-selling medicines from the picker, over the
// yearly period: its records picked from the snapshot, its figures read,
// every part of the view handed its data, the page laid out and painted.
void medicineAnalytics(benchmark::State& state) {
  const SnapshotPtr shop = largeSnapshot(SnapshotScale::full);
  const QStringList best = bestSellers(*shop, 3);
  OpenAnalytics open(best[2]);
  open.screen.controller().choosePeriod(ReportingPeriod::yearly);
  open.settle();
  bool flip = false;
  for (auto _ : state) {
    open.screen.controller().chooseMedicine((flip = !flip) ? best[0] : best[1]);
    open.settle();
  }
  // The history tables below the fold wait until scrolled to.
  state.counters["tablesBuilt"] = builtTables(open.screen);
}

// The figures alone of the best seller over the yearly period, its records
// picked through the snapshot's index of each medicine's records.
void medicineFiguresOfYear(benchmark::State& state) {
  const SnapshotPtr shop = largeSnapshot(SnapshotScale::full);
  const ReportRange range = ReportRange::forPeriod(shop->referenceDate(), ReportingPeriod::yearly);
  const QString best = bestSellers(*shop, 1).front();
  const Medicine medicine = *std::find_if(shop->medicines().begin(), shop->medicines().end(),
                                          [&best](const Medicine& m) { return m.id == best; });
  for (auto _ : state) {
    const MedicineRecords records(shop);
    benchmark::DoNotOptimize(
        MedicineAnalytics::of(records.narrowedTo(medicine, range), range, medicine, std::nullopt).trends.size());
  }
}

BENCHMARK(analyticsPeriod)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(medicineAnalytics)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(medicineFiguresOfYear)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The figures alone, without widgets: what a period costs to read (the
// standing figures are read once per snapshot).
void businessFiguresOfPeriod(benchmark::State& state) {
  const SnapshotPtr shop = largeSnapshot(SnapshotScale::full);
  const auto period = static_cast<ReportingPeriod>(state.range(0));
  const ReportRange range = ReportRange::forPeriod(shop->referenceDate(), period);
  for (auto _ : state) benchmark::DoNotOptimize(BusinessFlows::of(shop, range).trends.size());
  state.SetLabel(toString(period).toStdString());
}

BENCHMARK(businessFiguresOfPeriod)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace analytics_screen_bench
