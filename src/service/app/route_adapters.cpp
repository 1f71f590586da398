/*
 * Translates between the HTTP layer and the routes: a request becomes a RouteCall, and a route's
 * answer becomes an HttpResponse. The device for the log is looked up last, in the finished call,
 * so it is noted only when the query and the body were accepted.
 */
#include "service/app/route_adapters.h"

#include "service/http/request_reader.h"

#include <optional>
#include <string>

namespace carvelo::service {
namespace {

std::optional<Json> jsonBody(const std::string& body, BodyNuls nuls) {
  // An empty body counts as no body, so nullopt from here never means JSON that failed to parse.
  if (body.empty()) return std::nullopt;
  std::optional<Json> value = requestJson(body, nuls);
  if (!value) refuseInvalidRequest();
  return value;
}

// The deviceId of the query or the body, when it is an id; the route checks it again.
std::string namedDevice(const RouteCall& call) {
  // The query wins over the body. A query value that is no valid id does not end the search: the
  // body is tried next.
  if (auto found = call.query.find("deviceId"); found != call.query.end() && isValidId(found->second)) {
    return found->second;
  }
  if (call.body && call.body->is_object()) {
    const auto member = call.body->find("deviceId");
    if (member != call.body->end() && member->is_string() && isValidId(member->get_ref<const std::string&>())) {
      return member->get<std::string>();
    }
  }
  return {};
}

}  // namespace

RouteCall routeCallOf(HttpRequest& request, std::string uid, BodyNuls nuls) {
  RouteCall call;
  call.uid = std::move(uid);
  call.shopId = request.pathParam("shopId");
  const QueryParameters query = queryParameters(request);
  for (const auto& [name, value] : query.all()) call.query.emplace(name, value);
  call.body = jsonBody(request.body, nuls);
  request.deviceForLog = namedDevice(call);
  return call;
}

HttpResponse responseOf(RouteAnswer answer) {
  HttpResponse response = HttpResponse::json(std::move(answer.body), answer.status);
  response.bodyText = std::move(answer.bodyText);
  response.headers = std::move(answer.headers);
  return response;
}

HttpResponse responseOf(IdentityAnswer answer) {
  HttpResponse response = HttpResponse::json(std::move(answer.body), answer.status);
  if (answer.retryAfterSeconds) response.headers.emplace_back("Retry-After", std::to_string(*answer.retryAfterSeconds));
  return response;
}

}  // namespace carvelo::service
