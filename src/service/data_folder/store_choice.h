#pragma once

#include "service/data_folder/data_folder.h"

#include <string>

namespace carvelo::service {

// Why a command given no --database must not run on `folder`: its service
// keeps its records in a PostgreSQL server named by --database, and the
// folder's private cluster would be another store. "" when it has none such.
std::string externalStoreRefusal(const DataFolder& folder);

}  // namespace carvelo::service
