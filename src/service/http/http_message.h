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

class WorkerContext;

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One request as a handler sees it: the head, the whole body and what the
// route table took from the path.
struct HttpRequest {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;    // without the query
  std::string query;   // after '?', still encoded
  HeaderList headers;  // names in lower case, in the order sent
  std::string body;
  std::string routeTemplate;                      // the matched route's path template
  std::map<std::string, std::string> pathParams;  // e.g. "shopId"
  WorkerContext* worker = nullptr;                // the worker's context; null on the network threads
  std::string deviceForLog;                       // the device the request names, for the request log
  std::string clientAddress;                      // the connection's peer, as clientAddressOf gives it

  // The first value of a header, names compared without case.
  std::optional<std::string> header(std::string_view name) const;
  std::string pathParam(const std::string& name) const;
};

// Every answer is a JSON object.
struct HttpResponse {
  int status = 200;
  Json body = Json::object();
  std::string bodyText;  // a JSON object already written out (a large page); sent instead of body when not empty
  HeaderList headers;    // besides Content-Type, Content-Length and Connection

  static HttpResponse json(Json body, int status = 200);
};

// A refusal a handler throws; the connection answers it with the error body.
class HttpRefusal : public std::runtime_error {
 public:
  HttpRefusal(int status, std::string code, std::optional<int> retryAfterSeconds = std::nullopt);
  int status() const { return status_; }
  const std::string& code() const { return code_; }
  std::optional<int> retryAfterSeconds() const { return retryAfterSeconds_; }

 private:
  int status_;
  std::string code_;
  std::optional<int> retryAfterSeconds_;
};

// Error codes are letters only, 1 to 64 of them: the device reads no other code.
bool isValidRefusalCode(std::string_view code);

// {"detail":{"code":code}}, with Retry-After when given.
HttpResponse refusalResponse(int status, const std::string& code, std::optional<int> retryAfterSeconds = std::nullopt);
HttpResponse refusalResponse(const HttpRefusal& refusal);

namespace refusal {
inline constexpr const char* kInvalidRequest = "invalidRequest";
inline constexpr const char* kInvalidToken = "invalidToken";
inline constexpr const char* kNotFound = "notFound";
inline constexpr const char* kMethodNotAllowed = "methodNotAllowed";
inline constexpr const char* kBodyTooLarge = "bodyTooLarge";
inline constexpr const char* kUnsupportedMediaType = "unsupportedMediaType";
inline constexpr const char* kHeaderTooLarge = "headerTooLarge";
inline constexpr const char* kOverloaded = "overloaded";
inline constexpr const char* kUnavailable = "unavailable";
inline constexpr const char* kInternalError = "internalError";
}  // namespace refusal

// Throws the 400 invalidRequest refusal.
[[noreturn]] void refuseInvalidRequest();

}  // namespace carvelo::service
