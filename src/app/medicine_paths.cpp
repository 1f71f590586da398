/*
 * Builds the paths of a medicine's pages; the edit and batch paths extend medicinePath, so the id
 * is encoded only there.
 */
#include "app/medicine_paths.h"

namespace carvelo {

QString medicinePath(const QString& medicineId) { return QStringLiteral("/medicines/") + encodeComponent(medicineId); }

QString medicineEditPath(const QString& medicineId) { return medicinePath(medicineId) + QStringLiteral("/edit"); }

QString medicineAddBatchPath(const QString& medicineId) {
  return medicinePath(medicineId) + QStringLiteral("/batches/new");
}

}  // namespace carvelo
