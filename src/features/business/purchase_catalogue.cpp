/*
 * Sorts a snapshot's medicines, suppliers and batches into lists and lookups once, in the
 * constructor, so later questions need no snapshot. Batches without a medicine have a list of
 * their own, reached by asking with no medicine id.
 */
#include "features/business/purchase_catalogue.h"

namespace carvelo {

PurchaseCatalogue::PurchaseCatalogue(const DashboardSnapshot& snapshot) {
  for (const Medicine& medicine : snapshot.medicines()) {
    medicines_.append({medicine.id, medicine.name});
    // The first name wins for a repeated id, though the list above keeps both entries.
    if (!medicineNames_.contains(medicine.id)) medicineNames_.insert(medicine.id, medicine.name);
  }
  for (const DemoSupplier& supplier : snapshot.suppliers()) {
    suppliers_.append({supplier.id, supplier.name});
    if (!supplierNames_.contains(supplier.id)) supplierNames_.insert(supplier.id, supplier.name);
  }
  for (const MedicineBatch& batch : snapshot.batches()) {
    if (batch.medicineId) {
      batchesByMedicine_[*batch.medicineId].append(batch);
    } else {
      batchesWithoutMedicine_.append(batch);
    }
  }
}

const QList<MedicineBatch>& PurchaseCatalogue::batchesOf(const std::optional<QString>& medicineId) const {
  if (!medicineId) return batchesWithoutMedicine_;
  // Static, because the method returns a reference that must outlive the call.
  static const QList<MedicineBatch> none;
  const auto found = batchesByMedicine_.constFind(*medicineId);
  return found == batchesByMedicine_.cend() ? none : *found;
}

const MedicineBatch* PurchaseCatalogue::batch(const std::optional<QString>& medicineId, const QString& batchId) const {
  for (const MedicineBatch& batch : batchesOf(medicineId)) {
    // Points into the catalogue's own list, so it must not be used after the catalogue is gone.
    if (batch.id == batchId) return &batch;
  }
  return nullptr;
}

// An unknown id is shown as itself, whereas supplierName() returns nothing.
QString PurchaseCatalogue::medicineName(const QString& id) const { return medicineNames_.value(id, id); }

std::optional<QString> PurchaseCatalogue::supplierName(const QString& id) const {
  const auto found = supplierNames_.constFind(id);
  if (found == supplierNames_.cend()) return std::nullopt;
  return *found;
}

}  // namespace carvelo
