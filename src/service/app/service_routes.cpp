/*
 * Builds the route table from two static lists: shop routes as member pointers, identity routes as
 * plain functions. A shop request has its token checked, becomes a RouteCall and runs on its
 * worker's connection, all inside withStore, so a lost store is answered 503 whichever step
 * notices it. Identity routes go through withStore only when they are marked for the workers. The
 * handlers refer to the routes, verifier and identity they were given, but copy what they need
 * from the lists.
 */
#include "service/app/service_routes.h"

#include "ledger_wire/push_contract.h"
#include "service/app/database_worker.h"
#include "service/app/route_adapters.h"
#include "service/fault_hooks.h"
#include "service/http/request_reader.h"
#include "service/identity/identity_routes.h"

namespace carvelo::service {
namespace {

using ShopRouteMethod = RouteAnswer (ShopRoutes::*)(pg::Connection&, const RouteCall&) const;

// One shop route. The last three fields have defaults for the usual case, so a row names them only
// where it differs.
struct ShopRouteEntry {
  const char* method;
  const char* pathTemplate;
  ShopRouteMethod run;
  std::size_t bodyLimit = kDefaultBodyLimit;
  bool needsLedger = false;
  // The push answers a NUL itself: one in an operation's type or payload is that operation's conflict, so that
  // the device's later operations are still decided.
  BodyNuls bodyNuls = BodyNuls::refused;
};

// The push is the one row with its own body limit, the need for a ledger and NULs left to the
// route.
constexpr ShopRouteEntry kShopRoutes[] = {
    {"GET", "/v1/shops/", &ShopRoutes::businesses},
    {"POST", "/v1/shops/{shopId}/devices/register", &ShopRoutes::registerDevice},
    {"POST", "/v1/shops/{shopId}/devices/revoke", &ShopRoutes::revokeDevice},
    {"GET", "/v1/shops/{shopId}/authorization/evidence", &ShopRoutes::evidence},
    {"POST", "/v1/shops/{shopId}/authorization/offline-grant", &ShopRoutes::offlineGrant},
    {"GET", "/v1/shops/{shopId}/sync/capabilities", &ShopRoutes::capabilities},
    {"GET", "/v1/shops/{shopId}/sync/status", &ShopRoutes::syncStatus},
    {"GET", "/v1/shops/{shopId}/sync/pull", &ShopRoutes::pull},
    {"GET", "/v1/shops/{shopId}/sync/bootstrap", &ShopRoutes::bootstrap},
    {"POST", "/v1/shops/{shopId}/sync/push", &ShopRoutes::push, wire::kMaxPushBodyBytes, true, BodyNuls::routes},
};

using IdentityRoute = IdentityAnswer (*)(BuiltinIdentity&, const HttpRequest&);

struct IdentityRouteEntry {
  const char* method;
  const char* pathTemplate;
  IdentityRoute run;
  RunsOn runsOn;  // the store's routes wait on the database; the keys are in memory
  std::string_view bodyMediaType = kJsonMediaType;
};

// Each lambda fits a route function with its own parameters to the common signature; only the
// password sign-in also takes the client's address.
const IdentityRouteEntry kIdentityRoutes[] = {
    {"POST", "/v1/accounts:signInWithPassword",
     [](BuiltinIdentity& identity, const HttpRequest& request) {
       return signInWithPasswordRoute(identity, request.clientAddress, request.query, request.body);
     },
     RunsOn::worker},
    {"POST", "/v1/accounts:sendOobCode",
     [](BuiltinIdentity& identity, const HttpRequest& request) {
       return sendOobCodeRoute(identity, request.query, request.body);
     },
     RunsOn::worker},
    {"POST", "/v1/token",
     [](BuiltinIdentity& identity, const HttpRequest& request) {
       return tokenRoute(identity, request.query, request.body);
     },
     RunsOn::worker, kFormMediaType},
    {"GET", "/v1/keys", [](BuiltinIdentity& identity, const HttpRequest&) { return keysRoute(identity); },
     RunsOn::network},
};

}  // namespace

RouteTable serviceRouteTable(std::string basePath, const ShopRoutes& shops, BuiltinIdentity* identity,
                             TokenVerifier& verifier) {
  // The disabled-user check behind verify() reads the store: shop routes run on the workers.
  const BearerVerifier verify = [&verifier](std::string_view token) -> std::optional<std::string> {
    // Only the uid goes on to the shop routes; nullopt stands for a token that did not verify.
    std::optional<VerifiedIdentity> verified = verifier.verify(token);
    if (!verified) return std::nullopt;
    return std::move(verified->uid);
  };
  RouteTable table(std::move(basePath));
  for (const ShopRouteEntry& entry : kShopRoutes) {
    // Without a ledger the push is not registered at all, instead of failing when it is called.
    if (entry.needsLedger && !shops.hasLedger()) continue;
    table.add({entry.method, entry.pathTemplate,
               [&shops, verify, entry](HttpRequest& request) {
                 DatabaseWorker& worker = DatabaseWorker::of(request);
                 // The token's check reads the identity's store too.
                 RouteAnswer answer = worker.withStore([&] {
                   // The user is verified while the arguments are evaluated, so before routeCallOf
                   // reads the query or body: a caller without a valid token is refused whatever
                   // the body holds.
                   const RouteCall call = routeCallOf(request, authenticatedUser(request, verify), entry.bodyNuls);
                   // withConnection has a withStore of its own, which already turns a store
                   // failure into an HttpRefusal; that passes through the outer one.
                   return worker.withConnection([&](pg::Connection& db) { return (shops.*entry.run)(db, call); });
                 });
                 CARVELO_FAULT_HOOK("before-answer", entry.pathTemplate);
                 return responseOf(std::move(answer));
               },
               entry.bodyLimit});
  }
  if (identity == nullptr) return table;
  for (const IdentityRouteEntry& entry : kIdentityRoutes) {
    table.add({entry.method, entry.pathTemplate,
               [identity, run = entry.run, runsOn = entry.runsOn](HttpRequest& request) {
                 const auto answer = [&] { return responseOf(run(*identity, request)); };
                 // A request on the network side has no database worker, and of() would throw
                 // there, so such a route is called directly.
                 return runsOn == RunsOn::worker ? DatabaseWorker::of(request).withStore(answer) : answer();
               },
               kDefaultBodyLimit, entry.runsOn, entry.bodyMediaType,
               [](const HttpRefusal& refusal) { return responseOf(identityRefusalAnswer(refusal)); }});
  }
  return table;
}

}  // namespace carvelo::service
