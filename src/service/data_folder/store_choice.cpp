/*
 * Turns the store kind kept in a data folder into a refusal message for commands run without
 * --database; a folder with no settings yet is not refused.
 */
#include "service/data_folder/store_choice.h"

namespace carvelo::service {

std::string externalStoreRefusal(const DataFolder& folder) {
  const std::optional<ServiceSettings> settings = folder.keptSettings();
  if (!settings || settings->store != StoreKind::externalServer) return "";
  return "The carvelo-syncd service set up in " + folder.root().string() +
         " keeps its records in a PostgreSQL server named with --database: give this command the same --database "
         "as the service.";
}

}  // namespace carvelo::service
