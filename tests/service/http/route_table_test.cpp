/*
 * Fills a RouteTable with a few routes below "/api/" and checks what match() reports for a method
 * and path: the route with its shopId, or why there is none. No handler is ever called; a match is
 * recognised by its path template and settings. Each test works on its own table, so a route added
 * in one is not seen by another.
 */
#include "service/http/route_table.h"

#include <gtest/gtest.h>

namespace carvelo::service {
namespace route_table_test {

HttpHandler answer(int tag) {
  return [tag](HttpRequest&) { return HttpResponse::json(Json{{"tag", tag}}); };
}

RouteTable table() {
  // The base ends in a slash and the templates begin with one, yet they meet in a single slash:
  // "/api/" and "/v1/shops/" serve "/api/v1/shops/".
  RouteTable routes("/api/");
  routes.add({"GET", "/v1/shops/", answer(1)});
  routes.add({"GET", "/v1/shops/{shopId}/sync/status", answer(2)});
  // The limit set here must stay with this route; routes that give none get kDefaultBodyLimit.
  routes.add({"POST", "/v1/shops/{shopId}/sync/push", answer(3), 1'048'576});
  routes.add({"GET", "/v1/shops/{shopId}/sync/pull", answer(4)});
  routes.add({"POST", "/v1/accounts:signInWithPassword", answer(5), kDefaultBodyLimit, RunsOn::network});
  return routes;
}

TEST(RouteTableTest, MatchesMethodAndPathBelowTheBase) {
  using Outcome = RouteMatch::Outcome;
  struct Case {
    const char* method;
    std::string path;
    Outcome outcome;
    const char* pathTemplate;
    const char* shopId;
  };
  // Trailing slashes count, so "/v1/shops" and "/v1/shops/" differ. Methods are case-sensitive:
  // "get" on a known path is methodNotAllowed, not notFound. "s%2Fx" is not decoded into two
  // segments, and like an empty or 81-letter segment it fits the template but fails as an id.
  const std::vector<Case> cases = {
      {"GET", "/api/v1/shops/", Outcome::found, "/v1/shops/", ""},
      {"GET", "/api/v1/shops/shop_A-1/sync/status", Outcome::found, "/v1/shops/{shopId}/sync/status", "shop_A-1"},
      {"POST", "/api/v1/shops/s/sync/push", Outcome::found, "/v1/shops/{shopId}/sync/push", "s"},
      {"POST", "/api/v1/accounts:signInWithPassword", Outcome::found, "/v1/accounts:signInWithPassword", ""},
      {"GET", "/api/v1/shops", Outcome::notFound, "", ""},
      {"GET", "/v1/shops/", Outcome::notFound, "", ""},
      {"GET", "/apiv1/shops/", Outcome::notFound, "", ""},
      {"GET", "/api/v1/shops/s/sync/status/", Outcome::notFound, "", ""},
      {"GET", "/api/v1/shops/s/sync", Outcome::notFound, "", ""},
      {"POST", "/api/v1/shops/s/sync/status", Outcome::methodNotAllowed, "", ""},
      {"get", "/api/v1/shops/", Outcome::methodNotAllowed, "", ""},
      {"GET", "/api/v1/shops/s%2Fx/sync/status", Outcome::invalidId, "", ""},
      {"GET", "/api/v1/shops//sync/status", Outcome::invalidId, "", ""},
      {"GET", "/api/v1/shops/" + std::string(81, 'a') + "/sync/status", Outcome::invalidId, "", ""},
  };
  const RouteTable routes = table();
  for (const auto& c : cases) {
    const RouteMatch match = routes.match(c.method, c.path);
    EXPECT_EQ(match.outcome, c.outcome) << c.method << " " << c.path;
    // The route is looked at only for a match; the other rows leave their template and id empty.
    if (c.outcome != Outcome::found) continue;
    EXPECT_EQ(match.route->pathTemplate, c.pathTemplate) << c.path;
    EXPECT_EQ(match.params.count("shopId") ? match.params.at("shopId") : "", c.shopId) << c.path;
  }
}

TEST(RouteTableTest, NamesTheAllowedMethodsAndKeepsEachRoutesLimit) {
  RouteTable routes = table();
  routes.add({"DELETE", "/v1/shops/{shopId}/sync/status", answer(6)});
  // The methods are listed in the order they were added: GET from table(), then DELETE from the
  // line above.
  EXPECT_EQ(routes.match("PUT", "/api/v1/shops/s/sync/status").allowedMethods, "GET, DELETE");
  EXPECT_EQ(routes.match("POST", "/api/v1/shops/s/sync/push").route->bodyLimit, 1'048'576u);
  EXPECT_EQ(routes.match("GET", "/api/v1/shops/s/sync/pull").route->bodyLimit, kDefaultBodyLimit);
  EXPECT_EQ(routes.match("POST", "/api/v1/accounts:signInWithPassword").route->runsOn, RunsOn::network);
  // The same method and template twice is an error when adding, not a silent replacement. The next
  // line fails because its template lacks the leading slash.
  EXPECT_THROW(routes.add({"GET", "/v1/shops/", answer(7)}), std::invalid_argument);
  EXPECT_THROW(routes.add({"GET", "v1/other", answer(7)}), std::invalid_argument);
}

TEST(RouteTableTest, AnEmptyBaseServesFromTheRoot) {
  // With no base, the template is the whole path, and "/api" is no longer stripped.
  RouteTable routes;
  routes.add({"GET", "/v1/keys", answer(1)});
  EXPECT_EQ(routes.match("GET", "/v1/keys").outcome, RouteMatch::Outcome::found);
  EXPECT_EQ(routes.match("GET", "/api/v1/keys").outcome, RouteMatch::Outcome::notFound);
}

}  // namespace route_table_test
}  // namespace carvelo::service
