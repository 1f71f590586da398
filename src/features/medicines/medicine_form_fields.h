#pragma once

#include <QString>
#include <QStringList>

namespace carvelo {

// What the medicine form is for; it follows from the medicine it is given
// and the add-batch flag.
enum class MedicineFormMode { registering, editing, addingBatch };

// The form's field keys, the same as the repository's refusal keys, so a
// refusal lands on the field that shows it.
namespace medicine_field {
inline const QString name = QStringLiteral("medicine.name");
inline const QString generic = QStringLiteral("medicine.generic");
inline const QString manufacturer = QStringLiteral("medicine.manufacturer");
inline const QString category = QStringLiteral("medicine.category");
inline const QString mrp = QStringLiteral("medicine.mrpMinor");
inline const QString sellingRate = QStringLiteral("medicine.currentSellingPriceMinor");
inline const QString lowStockThreshold = QStringLiteral("medicine.lowStockThreshold");
inline const QString notes = QStringLiteral("medicine.notes");
inline const QString supplier = QStringLiteral("medicine.supplierId");
inline const QString batchNumber = QStringLiteral("batch.batchNumber");
inline const QString manufacturedAt = QStringLiteral("batch.manufacturedAt");
inline const QString expiresAt = QStringLiteral("batch.expiresAt");
inline const QString initialQuantity = QStringLiteral("batch.initialQuantity");
inline const QString purchaseRate = QStringLiteral("batch.purchaseRateMinor");
inline const QString batchSupplier = QStringLiteral("batch.supplierId");
inline const QString form = QStringLiteral("form");
}  // namespace medicine_field

// The thirteen text inputs, in the order the form keeps them.
const QStringList& medicineTextKeys();
// The three money inputs.
const QStringList& medicineMoneyKeys();
// The fields of the additional-details section.
const QStringList& medicineDetailKeys();
// The fifteen field keys in the order the form lays them out; a message
// under any other key belongs to the form as a whole.
const QStringList& medicineFieldOrder();
bool isMedicineFieldKey(const QString& key);

// Whether the form shows this field in this mode.
bool medicineFieldShown(const QString& key, MedicineFormMode mode);

// The field's label; the MRP's depends on the mode.
QString medicineFieldLabel(const QString& key, MedicineFormMode mode);

}  // namespace carvelo
