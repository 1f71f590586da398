#pragma once

#include "core/support/json.h"

#include <string>
#include <vector>

namespace carvelo::service {

// The reference keys whose expected version a pushed command must still match when it arrives: the one record
// whose content a person set in it (a saved party, an edited medicine, the preferences, a reminder's status),
// which another device may have set first. Everything else a command touches (stock, balances, what it only
// names) is decided on the records as they stand, so two tills selling one medicine never refuse each other.
std::vector<std::string> contestedKeys(const std::string& commandType, const Json& command);

}  // namespace carvelo::service
