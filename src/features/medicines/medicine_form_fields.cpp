/*
 * Holds the fixed tables and small rules behind the medicine form's fields: their orders, groups
 * and labels, and the mode in which a field is shown. The lists are function-local statics, built
 * on the first call and handed out by reference, so callers share one copy. A key's prefix decides
 * whether it belongs to the medicine or to the batch.
 */
#include "features/medicines/medicine_form_fields.h"

#include <QHash>

namespace carvelo {

using namespace medicine_field;

// The two supplier keys are left out because their inputs hold a chosen id, not typed text:
// thirteen keys here, fifteen in medicineFieldOrder.
const QStringList& medicineTextKeys() {
  static const QStringList keys{name,        generic,           manufacturer, category,    mrp,
                                sellingRate, lowStockThreshold, notes,        batchNumber, manufacturedAt,
                                expiresAt,   initialQuantity,   purchaseRate};
  return keys;
}

const QStringList& medicineMoneyKeys() {
  static const QStringList keys{mrp, sellingRate, purchaseRate};
  return keys;
}

const QStringList& medicineDetailKeys() {
  static const QStringList keys{generic, manufacturer, category, notes};
  return keys;
}

const QStringList& medicineFieldOrder() {
  static const QStringList keys{
      name,  mrp,         sellingRate,     lowStockThreshold, supplier,  generic,      manufacturer, category,
      notes, batchNumber, initialQuantity, manufacturedAt,    expiresAt, purchaseRate, batchSupplier};
  return keys;
}

// The "form" key is not in the layout order, so it gives false here.
bool isMedicineFieldKey(const QString& key) { return medicineFieldOrder().contains(key); }

bool medicineFieldShown(const QString& key, MedicineFormMode mode) {
  // Any key without this prefix counts as a medicine field. So "batch.expiresAt" is hidden when
  // editing, "medicine.name" is hidden when adding a batch, and registering shows both.
  const bool batchField = key.startsWith(QStringLiteral("batch."));
  return batchField ? mode != MedicineFormMode::editing : mode != MedicineFormMode::addingBatch;
}

QString medicineFieldLabel(const QString& key, MedicineFormMode mode) {
  // Answered ahead of the table because the table is built once and cannot depend on the mode.
  if (key == mrp) {
    return mode == MedicineFormMode::editing ? QStringLiteral("MRP (NPR, optional)") : QStringLiteral("MRP *");
  }
  static const QHash<QString, QString> labels{
      {name, QStringLiteral("Medicine name *")},
      {sellingRate, QStringLiteral("Selling rate *")},
      {lowStockThreshold, QStringLiteral("Low stock threshold *")},
      {supplier, QStringLiteral("Supplier (optional)")},
      {generic, QStringLiteral("Generic name")},
      {manufacturer, QStringLiteral("Manufacturer")},
      {category, QStringLiteral("Category")},
      {notes, QStringLiteral("Notes")},
      {batchNumber, QStringLiteral("Batch number *")},
      {initialQuantity, QStringLiteral("Initial quantity *")},
      {manufacturedAt, QStringLiteral("Manufacture date *")},
      {expiresAt, QStringLiteral("Expiry date *")},
      {purchaseRate, QStringLiteral("Purchase rate *")},
      {batchSupplier, QStringLiteral("Batch supplier (optional)")},
  };
  // A key without an entry, such as "form", gives an empty label.
  return labels.value(key);
}

}  // namespace carvelo
