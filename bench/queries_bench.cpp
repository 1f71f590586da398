#include "core/queries/analytics_report.h"
#include "core/queries/dashboard_figures.h"
#include "core/queries/desktop_records.h"
#include "core/queries/ledger_view.h"
#include "core/queries/medicine_inventory.h"
#include "support/large_snapshot.h"

#include <benchmark/benchmark.h>

using namespace carvelo;
using carvelo::bench::SnapshotScale;

namespace queries_bench {

SnapshotPtr full() { return bench::largeSnapshot(SnapshotScale::full); }

void inventoryPage(benchmark::State& state) {
  const SnapshotPtr snapshot = full();
  InventoryQuery query;
  query.sort = static_cast<InventorySort>(state.range(0));
  query.page = 3;
  for (auto _ : state) benchmark::DoNotOptimize(MedicineInventory(snapshot).query(query));
}

void dashboardFigures(benchmark::State& state) {
  const SnapshotPtr snapshot = full();
  const auto period = static_cast<FinancialPeriod>(state.range(0));
  for (auto _ : state) {
    const DashboardFigures figures(snapshot);
    benchmark::DoNotOptimize(figures.recentSales());
    benchmark::DoNotOptimize(figures.availableStock());
    benchmark::DoNotOptimize(figures.expiringBatches());
    benchmark::DoNotOptimize(figures.lowStockCount());
    benchmark::DoNotOptimize(figures.totalMedicines());
    benchmark::DoNotOptimize(figures.todaySalesMinor() + figures.todayPurchasesMinor() + figures.todayIncomeMinor() +
                             figures.todayExpensesMinor());
    benchmark::DoNotOptimize(figures.financialSeries(period));
  }
}

// Every customer's and supplier's open balance of a snapshot just written:
// its other indexes carried over, the balances built afresh.
void partyBalances(benchmark::State& state) {
  const SnapshotPtr base = full();
  benchmark::DoNotOptimize(LedgerView(base).customerBalances().size());
  for (auto _ : state) {
    state.PauseTiming();
    const SnapshotPtr next = base->copyWith({.ledger = base->ledger()});
    state.ResumeTiming();
    const LedgerView view(next);
    benchmark::DoNotOptimize(view.customerBalances().size());
    benchmark::DoNotOptimize(view.supplierBalances().bySupplier.size());
  }
}

void yearlyAnalytics(benchmark::State& state) {
  const SnapshotPtr snapshot = full();
  const ReportRange range = ReportRange::forPeriod(snapshot->referenceDate(), ReportingPeriod::yearly);
  for (auto _ : state) {
    const AnalyticsReport report(snapshot, range);
    benchmark::DoNotOptimize(report.salesMinor() + report.purchasesMinor() + report.unitsSold());
    benchmark::DoNotOptimize(report.trends());
    benchmark::DoNotOptimize(report.topMedicines());
    benchmark::DoNotOptimize(report.expiryDistribution());
    benchmark::DoNotOptimize(report.inventoryDistribution());
    benchmark::DoNotOptimize(report.salesHistory().size());
  }
}

void recordViewWithCsv(benchmark::State& state) {
  const SnapshotPtr snapshot = full();
  const auto view = static_cast<RecordView>(state.range(0));
  for (auto _ : state) {
    const DesktopRecords records(snapshot, view);
    QList<QStringList> rows{records.columns()};
    rows.reserve(records.rows().size() + 1);
    for (const DesktopRecord& row : records.rows()) rows.append(row.cells);
    benchmark::DoNotOptimize(encodeReportCsv(rows));
  }
  state.SetLabel(toName(view).toStdString());
}

BENCHMARK(inventoryPage)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(dashboardFigures)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(yearlyAnalytics)->Unit(benchmark::kMillisecond);
BENCHMARK(partyBalances)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(recordViewWithCsv)->DenseRange(0, 9)->Unit(benchmark::kMillisecond);

}  // namespace queries_bench
