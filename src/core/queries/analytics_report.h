#pragma once

#include "core/queries/record_list.h"
#include "core/queries/unit_price_range.h"
#include "core/records/calendar.h"
#include "core/records/dashboard_snapshot.h"
#include "core/records/records.h"
#include "core/support/date_time.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace carvelo {

// One trend bucket. Income and expenses are business-wide figures, so a
// report narrowed to a medicine or batch leaves them absent.
struct ReportPoint {
  QString label;
  std::int64_t salesMinor = 0;
  std::int64_t purchasesMinor = 0;
  std::optional<std::int64_t> incomeMinor;
  std::optional<std::int64_t> expensesMinor;
  std::int64_t unitsSold = 0;

  friend bool operator==(const ReportPoint&, const ReportPoint&) = default;
};

// One slice of a distribution, in units.
struct DistributionItem {
  QString label;
  std::int64_t value = 0;

  friend bool operator==(const DistributionItem&, const DistributionItem&) = default;
};

// The analytics of one snapshot over one reporting range, for the whole
// business or narrowed to a medicine, a batch or both. Flow figures (money,
// units, histories, trends, top medicines) cover the range; stock figures
// describe the stock on the snapshot's reference date whatever the range.
// Records dated after the reference day count nowhere, so a clock that went
// back never shows them. Nothing is cached: every member rescans the lists.
// Sums are computed wide and saturate at the 64-bit limits.
class AnalyticsReport {
 public:
  AnalyticsReport(SnapshotPtr snapshot, ReportRange range, std::optional<QString> medicineId = std::nullopt,
                  std::optional<QString> batchId = std::nullopt);

  const SnapshotPtr& snapshot() const { return snapshot_; }
  const ReportRange& range() const { return range_; }
  const std::optional<QString>& medicineId() const { return medicineId_; }
  const std::optional<QString>& batchId() const { return batchId_; }
  bool filtered() const { return medicineId_.has_value() || batchId_.has_value(); }

  // Lines and movements of every status, newest first.
  RecordList<SaleLine> salesHistory() const;
  RecordList<PurchaseLine> purchaseHistory() const;
  RecordList<StockMovement> movementHistory() const;

  // Over the confirmed lines only; absent when there is none.
  std::optional<UnitPriceRange> salePriceRange() const;
  std::optional<UnitPriceRange> purchasePriceRange() const;

  // Invoice totals, or line amounts when filtered, less the matching returns.
  std::int64_t salesMinor() const;
  std::int64_t purchasesMinor() const;
  // Absent when filtered.
  std::optional<std::int64_t> incomeMinor() const;
  std::optional<std::int64_t> expensesMinor() const;
  // Confirmed units sold less customer-returned units.
  std::int64_t unitsSold() const;

  // The batches that pass the filters, empty ones included, in list order.
  QList<MedicineBatch> selectedBatches() const;
  // Over the selected batches that can be sold on the reference date.
  std::int64_t availableStock() const;
  std::optional<DateTime> nearestExpiry() const;
  std::int64_t stockValueMinor() const;

  // One point per day, month or block of years of the range.
  QList<ReportPoint> trends() const;

  // Net units sold per medicine, only those above 0, largest first, equal
  // values by label.
  QList<DistributionItem> topMedicines() const;
  // Always "Expired", "Within 3 months", "Later", zero items kept.
  QList<DistributionItem> expiryDistribution() const;
  // Available units per medicine name, in the order names first occur.
  QList<DistributionItem> inventoryDistribution() const;

 private:
  SnapshotPtr snapshot_;
  ReportRange range_;
  std::optional<QString> medicineId_;
  std::optional<QString> batchId_;
};

}  // namespace carvelo
