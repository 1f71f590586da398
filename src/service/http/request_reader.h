#pragma once

#include "core/support/json.h"
#include "service/http/http_message.h"
#include "service/http/query_string.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace carvelo::service {

// Shop, device and user ids: ^[A-Za-z0-9_-]{1,80}$.
bool isValidId(std::string_view id);

// Who answers a NUL character in a request body's texts and member names.
enum class BodyNuls {
  refused,  // the reader: the whole request is 400 invalidRequest
  routes,   // the route itself (only the push's, whose operation holding one is that operation's conflict alone)
};

// The JSON value of a request body, or nothing when the text is not JSON,
// repeats a member or (unless the route answers them) holds a NUL in any
// text or member name, escaped or raw: the store ends a text at its first
// NUL, so a name would be kept cut short. A raw NUL is never JSON. Every
// request body read as JSON is read here.
std::optional<Json> requestJson(std::string_view body, BodyNuls nuls = BodyNuls::refused);

// Reads a JSON object body member by member. Every refusal is 400
// invalidRequest: text that is not JSON, nesting deeper than 64 levels, a
// repeated member, a value that is not an object, a member of the wrong
// type, and (at finish) any member nobody asked for.
class JsonBodyReader {
 public:
  explicit JsonBodyReader(std::string_view body);

  std::string requireString(std::string_view name);
  std::string requireId(std::string_view name);  // a string matching isValidId
  std::optional<std::string> optionalString(std::string_view name);
  std::int64_t requireInteger(std::string_view name);
  bool requireBool(std::string_view name);
  std::optional<bool> optionalBool(std::string_view name);
  const Json& requireObject(std::string_view name);
  const Json& requireArray(std::string_view name);

  // Refuses a member that was never asked for.
  void finish() const;

  const Json& document() const { return document_; }

 private:
  const Json* member(std::string_view name);
  const Json& required(std::string_view name);

  Json document_;
  std::set<std::string, std::less<>> read_;
};

// The request's query parameters (refusing a malformed query).
QueryParameters queryParameters(const HttpRequest& request);

// A query parameter that must be an id; also notes a "deviceId" for the request log.
std::string requireQueryId(HttpRequest& request, std::string_view name);

// The token of "Authorization: Bearer <token>"; 401 invalidToken when the
// header is missing, of another scheme or empty.
std::string bearerToken(const HttpRequest& request);

// Verifies an identity token and names its user (nullopt: not valid now).
// The identity side provides it; tests fake it.
using BearerVerifier = std::function<std::optional<std::string>(std::string_view token)>;

// The user of the request's bearer token; 401 invalidToken when there is
// none or the verifier refuses it.
std::string authenticatedUser(const HttpRequest& request, const BearerVerifier& verify);

}  // namespace carvelo::service
