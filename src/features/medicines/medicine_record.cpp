/*
 * Reads one medicine's histories out of a snapshot once and answers later questions from those
 * lists, narrowed to a batch by ofBatch. The constructor is private, so a record starts from read,
 * which gives one only for a medicine the snapshot holds. Looking up an invoice or a shown
 * reference still goes to the snapshot.
 */
#include "features/medicines/medicine_record.h"

#include "core/queries/medicine_inventory.h"
#include "core/records/shown_reference.h"

namespace carvelo {

namespace {

template <typename Row>
QList<Row> ofBatch(const QList<Row>& rows, const MedicineBatch* batch) {
  // No batch means the whole medicine, not an empty result.
  if (!batch) return rows;
  QList<Row> kept;
  for (const Row& row : rows) {
    if (row.batchId == batch->id) kept.append(row);
  }
  return kept;
}

}  // namespace

// The lists are read from details_, not from the parameter, which has been moved from by then.
// details_ must therefore stay the first member declared.
MedicineRecord::MedicineRecord(MedicineDetails details)
    : details_(std::move(details)),
      history_(details_.history()),
      purchases_(details_.purchaseHistory()),
      sales_(details_.salesHistory()),
      purchaseRange_(details_.purchaseRateRange()) {}

std::optional<MedicineRecord> MedicineRecord::read(const SnapshotPtr& snapshot, const QString& medicineId) {
  if (!snapshot) return std::nullopt;
  std::optional<MedicineDetails> details = MedicineInventory(snapshot).details(medicineId);
  if (!details) return std::nullopt;
  return MedicineRecord(std::move(*details));
}

const MedicineBatch* MedicineRecord::batch(const QString& batchId) const {
  for (const MedicineBatch& batch : details_.batches()) {
    if (batch.id == batchId) return &batch;
  }
  return nullptr;
}

QString MedicineRecord::batchName(const QString& batchId) const {
  const MedicineBatch* found = batch(batchId);
  return found ? found->batchNumber : batchId;
}

QList<StockHistoryEntry> MedicineRecord::history(const MedicineBatch* batch) const { return ofBatch(history_, batch); }

QList<PurchaseLine> MedicineRecord::purchases(const MedicineBatch* batch) const { return ofBatch(purchases_, batch); }

QList<SaleLine> MedicineRecord::sales(const MedicineBatch* batch) const { return ofBatch(sales_, batch); }

const Sale* MedicineRecord::saleWithInvoice(const QString& reference) const {
  for (const Sale& sale : snapshot()->sales()) {
    if (sale.invoice == reference) return &sale;
  }
  return nullptr;
}

QString MedicineRecord::shownReference(const QString& reference) const {
  // The namespace is needed because the member of the same name hides the free function here.
  return carvelo::shownReference(details_.snapshot()->index(), reference);
}

}  // namespace carvelo
