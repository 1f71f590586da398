#pragma once

#include "core/records/dashboard_snapshot.h"
#include "core/records/records.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace carvelo {

// The span of one chart bucket. Its value name is also the stored form of
// the dashboard period preference.
enum class FinancialPeriod { daily, monthly, yearly };

// "daily", "monthly" or "yearly".
QString toName(FinancialPeriod period);
// "FinancialPeriod." and the value name.
QString toString(FinancialPeriod period);
std::optional<FinancialPeriod> financialPeriodFromName(QStringView name);

// One bucket of the dashboard chart. Either amount may be negative when
// returns outweigh the bucket's sales or receipts.
struct FinancialPoint {
  QString label;
  std::int64_t salesMinor = 0;
  std::int64_t incomeMinor = 0;

  friend bool operator==(const FinancialPoint&, const FinancialPoint&) = default;
};

// The figures of the dashboards, read from one snapshot as of its reference
// day. Records dated after that day count in no figure, so a fixed reference
// date always shows the same figures. Nothing is cached: each call rescans
// the lists. Sums are computed wide and saturate at the 64-bit limits.
class DashboardFigures {
 public:
  explicit DashboardFigures(SnapshotPtr snapshot);
  // The caller keeps the snapshot alive for the life of the figures.
  explicit DashboardFigures(const DashboardSnapshot& snapshot);

  const DashboardSnapshot& snapshot() const { return *snapshot_; }

  // No batch, sale, receipt, purchase, expense, medicine, line, movement or
  // opening balance; suppliers and the ledger are not consulted.
  bool isEmpty() const;

  // At most five sales up to the reference day, newest first, equal
  // date-times by id.
  QList<Sale> recentSales() const;

  // Units of the batches that can be sold on the reference day.
  std::int64_t availableStock() const;
  // Available batches that are near expiry, by expiry day then id.
  QList<MedicineBatch> expiringBatches() const;
  // Available batches at or below their own low-stock threshold.
  std::int64_t lowStockCount() const;
  // Distinct medicine names among all batches, whatever their stock.
  std::int64_t totalMedicines() const;

  // Each counts only records dated on the reference day; a return counts on
  // its own day, a reversal on its own day.
  std::int64_t todaySalesMinor() const;
  std::int64_t todayPurchasesMinor() const;
  std::int64_t todayIncomeMinor() const;
  std::int64_t todayExpensesMinor() const;

  // Sales against income received: 7 days, 12 months or 5 years, oldest
  // first, the last bucket holding the reference day.
  QList<FinancialPoint> financialSeries(FinancialPeriod period) const;

 private:
  SnapshotPtr owner_;
  const DashboardSnapshot* snapshot_;
};

}  // namespace carvelo
