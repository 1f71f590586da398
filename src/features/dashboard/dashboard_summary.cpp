/*
 * Gathers a snapshot's figures into one plain DashboardSummary, so the dashboards need not query
 * the snapshot while they build widgets. Most values come from DashboardFigures, the rest straight
 * from the snapshot; held() shares the result between callers.
 */
#include "features/dashboard/dashboard_summary.h"

#include "features/shared/snapshot_memo.h"

namespace carvelo {

DashboardSummary DashboardSummary::of(const SnapshotPtr& snapshot) {
  const DashboardFigures figures(snapshot);
  DashboardSummary summary;
  summary.referenceDate = snapshot->referenceDate();
  summary.todaySalesMinor = figures.todaySalesMinor();
  summary.todayIncomeMinor = figures.todayIncomeMinor();
  summary.todayPurchasesMinor = figures.todayPurchasesMinor();
  summary.todayExpensesMinor = figures.todayExpensesMinor();
  summary.recentSales = figures.recentSales();
  summary.expiringBatches = figures.expiringBatches();
  summary.availableStock = figures.availableStock();
  summary.lowStockCount = figures.lowStockCount();
  summary.totalMedicines = figures.totalMedicines();
  summary.catalogMedicines = snapshot->medicines().size();
  for (const MedicineBatch& batch : snapshot->batches()) {
    // A batch counts as expired only below zero days: with 0 days left it does not count yet, nor
    // does an empty batch at -5.
    if (batch.quantity > 0 && batch.remainingDays(snapshot->referenceDate()) < 0) ++summary.expiredStockBatches;
  }
  summary.storedPeriod = snapshot->ledger().settings().value(QStringLiteral("dashboardPeriod"));
  return summary;
}

std::shared_ptr<const DashboardSummary> DashboardSummary::held(const SnapshotPtr& snapshot) {
  // Static, so the memo outlives the dashboards that ask.
  static SnapshotMemo<DashboardSummary> kept;
  return kept.of(snapshot, true, [&] { return of(snapshot); });
}

}  // namespace carvelo
