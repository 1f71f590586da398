#pragma once

#include "service/http/http_message.h"
#include "service/http/request_reader.h"
#include "service/identity/identity_routes.h"
#include "service/routes/route_call.h"

#include <string>

namespace carvelo::service {

// The shop route call of a request whose user is verified: the path's shop
// id, the decoded query and the JSON body (none when the body is empty).
// 400 invalidRequest for a malformed query or body (one holding a NUL unless
// the route answers that itself); notes the device the request names for the
// request log.
RouteCall routeCallOf(HttpRequest& request, std::string uid, BodyNuls nuls = BodyNuls::refused);

// The answers of the routes as the server sends them, status, body and headers unchanged.
HttpResponse responseOf(RouteAnswer answer);
HttpResponse responseOf(IdentityAnswer answer);

}  // namespace carvelo::service
