#pragma once

#include "service/admin/admin_context.h"
#include "service/data_folder/data_folder.h"

#include <string>
#include <utility>
#include <vector>

namespace carvelo::service {

// The build values a device needs to use this service, by their CMake
// names, in the forms the device's hosted configuration accepts: the API
// origin (also the production origin), the identity project and web API
// key, the pinned grant key, the offline actions and the identity's hosts
// (accounts, token and issuer: this service answers all three).
std::vector<std::pair<std::string, std::string>> clientValues(const ServiceSettings& settings,
                                                              const std::string& grantPublicKey);

// client-values: those values, one "-DNAME='value'" a line.
int printClientValues(const AdminContext& context, const std::vector<std::string>& arguments, std::ostream& out,
                      std::ostream& err);

}  // namespace carvelo::service
