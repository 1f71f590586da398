#pragma once

#include "core/engine/apply_command.h"
#include "core/support/json.h"

#include <QString>

#include <optional>

namespace carvelo::service {

// The local command of a wire command, its global ids replaced by the local ids a device derives for them
// (see incomingLocalId), or nothing for a command the service does not run or that is malformed.
std::optional<BusinessCommand> localCommandOf(const QString& commandType, const Json& command);

// The wire command in the local form the slot rules read: the same members with the local ids.
Json localCommandJson(const QString& commandType, const Json& command);

}  // namespace carvelo::service
