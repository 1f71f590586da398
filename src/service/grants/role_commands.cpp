#include "service/grants/role_commands.h"

#include "core/records/command_roles.h"

#include <map>

namespace carvelo::service {

const std::vector<std::string>& roleCommandTypes(std::string_view role) {
  static const std::map<std::string_view, std::vector<std::string>> kRoles = [] {
    std::map<std::string_view, std::vector<std::string>> roles;
    for (std::string_view name : {"owner", "manager", "cashier", "inventoryOperator", "viewer"}) {
      const std::vector<std::string_view>& types = *commandTypesOfRole(name);
      roles.emplace(name, std::vector<std::string>(types.begin(), types.end()));
    }
    return roles;
  }();
  static const std::vector<std::string> kNone;
  const auto found = kRoles.find(role);
  return found == kRoles.end() ? kNone : found->second;
}

}  // namespace carvelo::service
