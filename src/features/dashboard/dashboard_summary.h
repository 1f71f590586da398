#pragma once

#include "core/queries/dashboard_figures.h"
#include "core/records/records.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace carvelo {

// Every figure the dashboards show of one snapshot, read once when the
// snapshot arrives; the chart series follow per period.
struct DashboardSummary {
  DateTime referenceDate;
  std::int64_t todaySalesMinor = 0;
  std::int64_t todayIncomeMinor = 0;
  std::int64_t todayPurchasesMinor = 0;
  std::int64_t todayExpensesMinor = 0;
  QList<Sale> recentSales;
  QList<MedicineBatch> expiringBatches;
  std::int64_t availableStock = 0;
  std::int64_t lowStockCount = 0;
  // Distinct medicine names among the batches.
  std::int64_t totalMedicines = 0;
  // The catalogue's medicine records.
  qsizetype catalogMedicines = 0;
  // Batches holding stock past their expiry day.
  qsizetype expiredStockBatches = 0;
  // The ledger setting "dashboardPeriod", if any.
  std::optional<QString> storedPeriod;

  static DashboardSummary of(const SnapshotPtr& snapshot);
  // The same, read once for the snapshot the dashboards show: each dashboard
  // opened again over it takes the figures already read.
  static std::shared_ptr<const DashboardSummary> held(const SnapshotPtr& snapshot);
};

}  // namespace carvelo
