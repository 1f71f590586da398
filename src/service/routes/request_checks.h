#pragma once

#include "service/routes/route_call.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace carvelo::service {

// Each check throws the 400 invalidRequest refusal when the call breaks it,
// before the route reads or writes anything.

// The path's shop id is a resource id.
void requireShopId(const RouteCall& call);
// No query parameters and no body.
void requireNothingSent(const RouteCall& call);
// No body, and the query parameter deviceId, a resource id, besides no others than `alsoAllowed`; answers it.
std::string deviceIdFromQuery(const RouteCall& call, std::initializer_list<std::string_view> alsoAllowed = {});
// A query parameter written as a plain decimal number from `min` to `max`; nothing when the query lacks it.
std::optional<std::int64_t> queryNumber(const RouteCall& call, const std::string& name, std::int64_t min,
                                        std::int64_t max);
// The same, required.
std::int64_t requiredQueryNumber(const RouteCall& call, const std::string& name, std::int64_t min, std::int64_t max);
// No query, and a body that is an object with exactly these members, all texts; answers the body.
const Json& bodyWithTexts(const RouteCall& call, std::initializer_list<std::string_view> members);
// A body text that must be a resource id.
std::string resourceIdIn(const Json& body, const char* member);

}  // namespace carvelo::service
