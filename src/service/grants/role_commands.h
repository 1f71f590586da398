#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace carvelo::service {

// The command types a role may run (and hold in an offline grant), in the
// order devices list them; empty for a role without commands or an unknown one.
const std::vector<std::string>& roleCommandTypes(std::string_view role);

}  // namespace carvelo::service
