/*
 * Collects the numbers of the analytics pages into plain structs, so that a page can go on
 * painting from them without reading the records again. Each `of` builds one AnalyticsReport over
 * the snapshot and copies out its results. Receivables and payables come from the ledger view
 * instead, and supplier payments are summed here from the ledger's payments. Nothing is kept
 * between calls.
 */
#include "features/analytics/analytics_figures.h"

#include "core/queries/ledger_view.h"
#include "core/records/snapshot_index.h"
#include "core/support/wide_int.h"

namespace carvelo {

BusinessStanding BusinessStanding::of(const SnapshotPtr& snapshot) {
  // The range plays no part in these figures.
  const AnalyticsReport report(snapshot, ReportRange::forPeriod(snapshot->referenceDate(), ReportingPeriod::daily));
  const LedgerView ledger(snapshot);
  BusinessStanding figures;
  figures.receivablesMinor = ledger.receivables();
  figures.payablesMinor = ledger.payables();
  figures.inventory = report.inventoryDistribution();
  figures.expiry = report.expiryDistribution();
  return figures;
}

BusinessFlows BusinessFlows::of(const SnapshotPtr& snapshot, const ReportRange& range) {
  const AnalyticsReport report(snapshot, range);
  BusinessFlows figures;
  figures.salesMinor = report.salesMinor();
  figures.purchasesMinor = report.purchasesMinor();
  // An income or expense figure the report does not give becomes 0, so readers of the struct
  // cannot tell it from a real zero.
  figures.incomeMinor = report.incomeMinor().value_or(0);
  figures.expensesMinor = report.expensesMinor().value_or(0);
  // Summed in 128 bits, so that adding many 64-bit amounts cannot wrap; the total is narrowed
  // once, after the loop.
  Int128 paid = 0;
  for (const LedgerPayment& payment : snapshot->ledger().payments()) {
    if (payment.kind == PartyKind::supplier && range.contains(payment.date)) paid += payment.amountMinor;
  }
  figures.supplierPaymentsMinor = saturateToInt64(paid);
  figures.trends = report.trends();
  figures.topMedicines = report.topMedicines();
  return figures;
}

MedicineAnalytics MedicineAnalytics::of(const SnapshotPtr& snapshot, const ReportRange& range, const Medicine& medicine,
                                        const std::optional<QString>& storedBatch) {
  MedicineAnalytics figures;
  figures.medicine = medicine;
  for (const MedicineBatch& batch : snapshot->batches()) {
    if (batch.medicineId == medicine.id) {
      figures.batches.append(batch);
      // A stored id that matches none of this medicine's batches leaves the filter empty.
      if (storedBatch && batch.id == *storedBatch) figures.batchFilter = storedBatch;
    }
  }
  // Has to follow the loop, which settles the batch filter passed here.
  const AnalyticsReport report(snapshot, range, medicine.id, figures.batchFilter);
  figures.selectedBatches = report.selectedBatches();
  figures.availableStock = report.availableStock();
  figures.unitsSold = report.unitsSold();
  figures.revenueMinor = report.salesMinor();
  figures.stockValueMinor = report.stockValueMinor();
  figures.nearestExpiry = report.nearestExpiry();
  figures.trends = report.trends();
  figures.salePriceRange = report.salePriceRange();
  figures.purchasePriceRange = report.purchasePriceRange();
  figures.movements = report.movementHistory();
  figures.sales = report.salesHistory();
  figures.purchases = report.purchaseHistory();
  return figures;
}

QString batchNameOf(const DashboardSnapshot& snapshot, const QString& batchId) {
  // The index gives a position in batches(); an unknown id is returned as it came.
  if (const std::optional<qsizetype> at = snapshot.index().batchIds().first(batchId)) {
    return snapshot.batches()[*at].batchNumber;
  }
  return batchId;
}

}  // namespace carvelo
