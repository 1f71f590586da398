#pragma once

#include "core/support/json.h"

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace carvelo::service {

// One request to a shop route, as the server hands it over once the bearer
// token is verified.
struct RouteCall {
  std::string uid;                           // the verified user
  std::string shopId;                        // the path's shop id; empty for the list of businesses
  std::map<std::string, std::string> query;  // decoded query parameters
  std::optional<Json> body;                  // the parsed JSON body; none when the request has no body
};

// One answer: a JSON object with its status and any extra headers.
struct RouteAnswer {
  int status = 200;
  Json body = Json::object();
  std::string bodyText;  // a JSON object already written out; sent instead of body when not empty
  std::vector<std::pair<std::string, std::string>> headers;
};

// A refusal a route throws on its way out; the route answers it as
// {"detail":{"code":code}}. Codes are letters only: devices read no other.
class RouteRefusal : public std::runtime_error {
 public:
  RouteRefusal(int status, std::string code);
  int status() const { return status_; }
  const std::string& code() const { return code_; }

 private:
  int status_;
  std::string code_;
};

RouteAnswer refusalAnswer(int status, std::string_view code);

// Runs a route body and answers any RouteRefusal it throws.
template <typename Body>
RouteAnswer answerRefusals(Body&& body) {
  try {
    return body();
  } catch (const RouteRefusal& refusal) {
    return refusalAnswer(refusal.status(), refusal.code());
  }
}

}  // namespace carvelo::service
