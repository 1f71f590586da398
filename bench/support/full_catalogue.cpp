/*
 * Extends the largest generated shop with cloned catalogue entries until it reaches fixed medicine
 * and batch totals. A clone keeps the prices, supplier and threshold of its source and gets a new
 * id and name; its batches take expiry, quantity and supplier from a running number, so no random
 * draws are involved. The result is built on the first call under a once flag, and later callers
 * share that snapshot.
 */
#include "support/full_catalogue.h"

#include "support/large_snapshot.h"

#include <mutex>

namespace carvelo::bench {

namespace {

SnapshotPtr widen(const SnapshotPtr& base) {
  const DateTime reference = largeSnapshotReferenceDate();
  const DateTime opened = reference.addDays(-200);
  const qsizetype baseMedicines = base->medicines().size();
  const qsizetype extraMedicines = kFullCatalogueMedicines - baseMedicines;
  qsizetype extraBatches = kFullCatalogueBatches - base->batches().size();
  if (extraMedicines <= 0) return base;

  PersistentList<Medicine> medicines = base->medicines();
  PersistentList<MedicineBatch> batches = base->batches();
  PersistentList<OpeningBalance> openings = base->openingBalances();
  const PersistentList<DemoSupplier>& suppliers = base->suppliers();
  for (qsizetype i = 0; i < extraMedicines; ++i) {
    Medicine medicine = base->medicines().at(i % baseMedicines);
    medicine.id = QStringLiteral("catalogue-%1").arg(i + 1);
    medicine.name = medicine.name + QStringLiteral(" Plus %1").arg(i + 1);
    medicines.append(medicine);
    // The batches left are spread evenly over the medicines left.
    const qsizetype count = extraBatches / (extraMedicines - i);
    for (qsizetype b = 0; b < count; ++b) {
      const qsizetype n = batches.size() + 1;
      MedicineBatch batch;
      batch.id = QStringLiteral("catalogue-batch-%1").arg(n);
      batch.medicineId = medicine.id;
      batch.medicineName = medicine.name;
      batch.batchNumber = QStringLiteral("CB%1").arg(n, 6, 10, QLatin1Char('0'));
      batch.manufacturedAt = opened;
      // The running number n spreads expiries from 30 days before the reference date to 869 days
      // after it: n = 10 gives -30 + 370, or 340 days after.
      batch.expiresAt = reference.addDays(-30 + (n * 37) % 900);
      batch.quantity = (n * 13) % 160;
      batch.lowStockThreshold = medicine.lowStockThreshold;
      batch.purchaseRateMinor = medicine.currentSellingPriceMinor * 7 / 10;
      if (!suppliers.isEmpty()) batch.supplierId = suppliers.at(n % suppliers.size()).id;
      batches.append(batch);
      openings.append(OpeningBalance{opened, batch.id, batch.quantity, batch.purchaseRateMinor,
                                     QStringLiteral("Opening balance ") + batch.id});
    }
    // Taking each share off the rest leaves the last medicine to divide by one and absorb the
    // remainder: 7 batches over 3 medicines go out as 2, 2 and 3.
    extraBatches -= count;
  }
  return base->copyWith(SnapshotChanges{
      .batches = std::move(batches), .medicines = std::move(medicines), .openingBalances = std::move(openings)});
}

}  // namespace

SnapshotPtr fullCatalogueSnapshot() {
  static std::once_flag once;
  static SnapshotPtr snapshot;
  std::call_once(once, [] { snapshot = widen(largeSnapshot(SnapshotScale::full)); });
  return snapshot;
}

}  // namespace carvelo::bench
