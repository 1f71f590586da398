#pragma once

#include "service/routes/route_call.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace carvelo::service {

// Each check throws the 400 invalidRequest refusal when the call breaks it,
// before the route reads or writes anything.

// The path's shop id is a resource id.
void requireShopId(const RouteCall& call);
// No query parameters and no body.
void requireNothingSent(const RouteCall& call);
// No body, and exactly the query parameter deviceId, a resource id; answers it.
std::string deviceIdFromQuery(const RouteCall& call);
// No query, and a body that is an object with exactly these members, all texts; answers the body.
const Json& bodyWithTexts(const RouteCall& call, std::initializer_list<std::string_view> members);
// A body text that must be a resource id.
std::string resourceIdIn(const Json& body, const char* member);

}  // namespace carvelo::service
