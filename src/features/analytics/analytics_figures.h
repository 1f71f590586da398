#pragma once

#include "core/queries/analytics_report.h"
#include "core/queries/record_list.h"
#include "core/queries/unit_price_range.h"
#include "core/records/calendar.h"
#include "core/records/records.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace carvelo {

// The business figures that stand as of the reference day, whatever the
// range: read once per snapshot.
struct BusinessStanding {
  std::int64_t receivablesMinor = 0;
  std::int64_t payablesMinor = 0;
  QList<DistributionItem> inventory;
  QList<DistributionItem> expiry;

  static BusinessStanding of(const SnapshotPtr& snapshot);
};

// The business figures of one reporting range: read once per snapshot and
// range.
struct BusinessFlows {
  std::int64_t salesMinor = 0;
  std::int64_t purchasesMinor = 0;
  std::int64_t incomeMinor = 0;
  std::int64_t expensesMinor = 0;
  // Ledger payments to suppliers dated in the range.
  std::int64_t supplierPaymentsMinor = 0;
  QList<ReportPoint> trends;
  QList<DistributionItem> topMedicines;

  static BusinessFlows of(const SnapshotPtr& snapshot, const ReportRange& range);
};

// Every figure of one medicine (or one of its batches) over one snapshot and
// range, read once; the page keeps it until one of those changes.
struct MedicineAnalytics {
  Medicine medicine;
  // The medicine's batches, in snapshot order: the batch selector's entries.
  QList<MedicineBatch> batches;
  // The batch filter in force: a batch of this medicine, or none.
  std::optional<QString> batchFilter;
  // The batches the figures cover.
  QList<MedicineBatch> selectedBatches;
  std::int64_t availableStock = 0;
  std::int64_t unitsSold = 0;
  std::int64_t revenueMinor = 0;
  std::int64_t stockValueMinor = 0;
  std::optional<DateTime> nearestExpiry;
  QList<ReportPoint> trends;
  std::optional<UnitPriceRange> salePriceRange;
  std::optional<UnitPriceRange> purchasePriceRange;
  RecordList<StockMovement> movements;
  RecordList<SaleLine> sales;
  RecordList<PurchaseLine> purchases;

  // `storedBatch` counts only when one of the medicine's batches has that id.
  static MedicineAnalytics of(const SnapshotPtr& snapshot, const ReportRange& range, const Medicine& medicine,
                              const std::optional<QString>& storedBatch);
};

// The batch number of the batch with this id, else the id itself.
QString batchNameOf(const DashboardSnapshot& snapshot, const QString& batchId);

}  // namespace carvelo
