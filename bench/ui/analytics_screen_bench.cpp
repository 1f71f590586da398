#include "app/app_scope.h"
#include "features/analytics/analytics_controller.h"
#include "features/analytics/analytics_figures.h"
#include "features/analytics/medicine_records.h"
#include "features/analytics/analytics_screen.h"
#include "features/analytics/medicine_analytics_view.h"
#include "support/large_shop_repository.h"
#include "support/large_snapshot.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <memory>

using namespace carvelo;
using namespace carvelo::bench;

namespace {

// The analytics page over the three-year shop, loaded and laid out.
struct OpenAnalytics {
  explicit OpenAnalytics(std::optional<QString> medicineId = std::nullopt)
      : scope(AppScopeOverrides{.repository = std::make_shared<LargeShopRepository>()}), screen(scope, std::move(medicineId)) {
    // The custom range is the whole history.
    const QDate last = largeSnapshotReferenceDate().date();
    screen.controller().setRangePicker(
        [last](const RangePickRequest&) { return std::optional<DayRange>({last.addDays(1 - kLargeSnapshotDays), last}); });
    screen.resize(1440, 900);
    screen.show();
    while (!scope.dashboardProvider().value().hasData()) QCoreApplication::processEvents();
    QCoreApplication::processEvents();
  }

  void settle() {
    QCoreApplication::processEvents();
    benchmark::DoNotOptimize(screen.grab().width());
  }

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

// One choice of a medicine in the picker, over the yearly period.
void medicineAnalytics(benchmark::State& state) {
  const SnapshotPtr shop = largeSnapshot(SnapshotScale::full);
  OpenAnalytics open(shop->medicines()[0].id);
  open.screen.controller().choosePeriod(ReportingPeriod::yearly);
  open.settle();
  const QString first = shop->medicines()[1].id;
  const QString second = shop->medicines()[2].id;
  bool flip = false;
  for (auto _ : state) {
    open.screen.controller().chooseMedicine((flip = !flip) ? first : second);
    open.settle();
  }
}

}  // namespace

BENCHMARK(analyticsPeriod)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(medicineAnalytics)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

namespace {

// The figures alone, without widgets: what a period costs to read (the
// standing figures are read once per snapshot).
void businessFiguresOfPeriod(benchmark::State& state) {
  const SnapshotPtr shop = largeSnapshot(SnapshotScale::full);
  const auto period = static_cast<ReportingPeriod>(state.range(0));
  const ReportRange range = ReportRange::forPeriod(shop->referenceDate(), period);
  for (auto _ : state) benchmark::DoNotOptimize(BusinessFlows::of(shop, range).trends.size());
  state.SetLabel(toString(period).toStdString());
}

// One medicine's figures over its own records, found once per snapshot.
void medicineFiguresOfYear(benchmark::State& state) {
  const SnapshotPtr shop = largeSnapshot(SnapshotScale::full);
  const ReportRange range = ReportRange::forPeriod(shop->referenceDate(), ReportingPeriod::yearly);
  const Medicine medicine = shop->medicines()[1];
  const MedicineRecords records(shop);
  for (auto _ : state) {
    benchmark::DoNotOptimize(MedicineAnalytics::of(records.narrowedTo(medicine), range, medicine, std::nullopt).trends.size());
  }
}

}  // namespace

BENCHMARK(businessFiguresOfPeriod)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(medicineFiguresOfYear)->Unit(benchmark::kMillisecond);
