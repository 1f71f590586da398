/*
 * Builds the locations of a medicine's pages, with the id encoded in medicinePath alone and the
 * other medicine paths extending its result.
 */
#include "features/medicines/medicine_paths.h"

namespace carvelo {

QString medicinePath(const QString& medicineId) { return QStringLiteral("/medicines/") + encodeComponent(medicineId); }

QString medicineEditPath(const QString& medicineId) { return medicinePath(medicineId) + QStringLiteral("/edit"); }

QString medicineAddBatchPath(const QString& medicineId) {
  return medicinePath(medicineId) + QStringLiteral("/batches/new");
}

QString locationWithQuery(const QString& path, const QueryParameters& query) {
  // Without parameters the path stays bare, with no trailing question mark.
  return query.isEmpty() ? path : path + QLatin1Char('?') + buildQuery(query);
}

}  // namespace carvelo
