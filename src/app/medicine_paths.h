#pragma once

#include "app/location.h"

#include <QString>

namespace carvelo {

// Locations of one medicine's pages: the id is always one path segment, so
// an id holding "/" or blanks still reaches its own page.
QString medicinePath(const QString& medicineId);
QString medicineEditPath(const QString& medicineId);
QString medicineAddBatchPath(const QString& medicineId);

}  // namespace carvelo
