#pragma once

#include "service/http/http_message.h"

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace carvelo::service {

using HttpHandler = std::function<HttpResponse(HttpRequest&)>;

// Bodies larger than a route declares are refused before they are read.
inline constexpr std::size_t kDefaultBodyLimit = 16 * 1024;

// Where a handler runs: handlers that wait on the database take a worker,
// quick ones answer on the network thread.
enum class RunsOn { worker, network };

// The kinds of body a route reads. A body declared as another kind is
// refused with 415 before it is read; one declared as none is read as the
// route's kind.
inline constexpr std::string_view kJsonMediaType = "application/json";
inline constexpr std::string_view kFormMediaType = "application/x-www-form-urlencoded";

// True when a Content-Type value names the media type, whatever its
// parameters ("application/json; charset=utf-8") and letter case.
bool declaresMediaType(std::string_view contentType, std::string_view mediaType);

// How a route's refusals are answered: the handler's own, and the server's
// once the route is known (a body too large, every worker busy, the
// database away).
using RefusalAnswer = HttpResponse (*)(const HttpRefusal& refusal);

struct Route {
  std::string method;        // "GET", "POST", ...
  std::string pathTemplate;  // below the table's base; a segment "{name}" takes one id
  HttpHandler handler;
  std::size_t bodyLimit = kDefaultBodyLimit;
  RunsOn runsOn = RunsOn::worker;
  std::string_view bodyMediaType = kJsonMediaType;
  RefusalAnswer answerRefusal = refusalResponse;  // routes of another dialect word them their way
};

struct RouteMatch {
  enum class Outcome { found, notFound, methodNotAllowed, invalidId };
  Outcome outcome = Outcome::notFound;
  const Route* route = nullptr;
  std::map<std::string, std::string> params;
  std::string allowedMethods;  // for 405: the methods the path answers, comma separated
};

// The routes of the service below one base path ("" or "/api", say).
class RouteTable {
 public:
  explicit RouteTable(std::string basePath = {});

  // A path template is "/" followed by segments; the same method and
  // template twice is a programming error.
  void add(Route route);

  // Matches a path (without query). A path segment taken by "{name}" must be
  // an id; otherwise the outcome is invalidId.
  RouteMatch match(std::string_view method, std::string_view path) const;

  const std::string& basePath() const { return basePath_; }
  const std::vector<Route>& routes() const { return routes_; }

 private:
  std::string basePath_;
  std::vector<Route> routes_;
};

}  // namespace carvelo::service
