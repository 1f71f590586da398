#pragma once

#include "service/http/route_table.h"
#include "service/identity/builtin_identity.h"
#include "service/identity/token_verifier.h"
#include "service/routes/shop_routes.h"

#include <string>

namespace carvelo::service {

// Every route the service answers below `basePath`: the shop routes, each
// behind a bearer token the verifier accepts (401 invalidToken otherwise),
// and the built-in identity's routes, which take no bearer token (none
// without an identity). The table keeps references: the routes, identity
// and verifier outlive it.
RouteTable serviceRouteTable(std::string basePath, const ShopRoutes& shops, BuiltinIdentity* identity,
                             TokenVerifier& verifier);

}  // namespace carvelo::service
