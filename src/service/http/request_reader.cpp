/*
 * Reads and checks what routes take from a request: JSON body members, query ids and the bearer
 * token. JsonBodyReader parses the body once in its constructor, and its typed getters go through
 * member, which records each name asked for. A route calls finish after its last getter, so that
 * members nobody asked for are refused. Bad input ends in a refusal, 401 for anything about the
 * token.
 */
#include "service/http/request_reader.h"
#include "core/support/json_members.h"

#include <algorithm>
#include <cstdint>

namespace carvelo::service {

bool isValidId(std::string_view id) {
  return !id.empty() && id.size() <= 80 && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

// Exceptions from parsing, whatever their cause, end as nothing, so the caller sees one kind of
// failure.
std::optional<Json> requestJson(std::string_view body, BodyNuls nuls) {
  try {
    Json value = parseJson(body, RepeatedMembers::refused);
    if (nuls == BodyNuls::routes || !holdsNulCharacter(value)) return value;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

JsonBodyReader::JsonBodyReader(std::string_view body) {
  std::optional<Json> document = requestJson(body);
  if (!document || !document->is_object()) refuseInvalidRequest();
  document_ = std::move(*document);
}

const Json* JsonBodyReader::member(std::string_view name) {
  // Recorded even when the member is absent; finish compares the body against this set.
  read_.emplace(name);
  auto found = document_.find(std::string(name));
  return found == document_.end() ? nullptr : &*found;
}

// The reference points into the reader's own document, so it must not outlive the reader.
const Json& JsonBodyReader::required(std::string_view name) {
  const Json* value = member(name);
  if (value == nullptr) refuseInvalidRequest();
  return *value;
}

std::string JsonBodyReader::requireString(std::string_view name) {
  const Json& value = required(name);
  if (!value.is_string()) refuseInvalidRequest();
  return value.get<std::string>();
}

std::string JsonBodyReader::requireId(std::string_view name) {
  std::string id = requireString(name);
  if (!isValidId(id)) refuseInvalidRequest();
  return id;
}

// Absence gives nothing, but a member that is present with another type, null included, is
// refused.
std::optional<std::string> JsonBodyReader::optionalString(std::string_view name) {
  const Json* value = member(name);
  if (value == nullptr) return std::nullopt;
  if (!value->is_string()) refuseInvalidRequest();
  return value->get<std::string>();
}

std::int64_t JsonBodyReader::requireInteger(std::string_view name) {
  const Json& value = required(name);
  const std::optional<std::int64_t> number = int64Of(value);
  if (!number) refuseInvalidRequest();
  return *number;
}

bool JsonBodyReader::requireBool(std::string_view name) {
  const Json& value = required(name);
  if (!value.is_boolean()) refuseInvalidRequest();
  return value.get<bool>();
}

std::optional<bool> JsonBodyReader::optionalBool(std::string_view name) {
  const Json* value = member(name);
  if (value == nullptr) return std::nullopt;
  if (!value->is_boolean()) refuseInvalidRequest();
  return value->get<bool>();
}

const Json& JsonBodyReader::requireObject(std::string_view name) {
  const Json& value = required(name);
  if (!value.is_object()) refuseInvalidRequest();
  return value;
}

const Json& JsonBodyReader::requireArray(std::string_view name) {
  const Json& value = required(name);
  if (!value.is_array()) refuseInvalidRequest();
  return value;
}

// Covers top-level members only; the contents of nested objects are left to the route. Members
// looked at through document() do not count as asked for.
void JsonBodyReader::finish() const {
  for (const auto& [name, value] : document_.items()) {
    if (!read_.contains(name)) refuseInvalidRequest();
  }
}

QueryParameters queryParameters(const HttpRequest& request) { return QueryParameters::parse(request.query); }

std::string requireQueryId(HttpRequest& request, std::string_view name) {
  auto value = queryParameters(request).get(name);
  if (!value || !isValidId(*value)) refuseInvalidRequest();
  // Set only after the id check, so the log never receives a malformed value from here.
  if (name == "deviceId") request.deviceForLog = *value;
  return *value;
}

std::string bearerToken(const HttpRequest& request) {
  static constexpr std::string_view kScheme = "bearer ";
  const auto header = request.header("authorization");
  // The length check comes first because std::equal below reads seven characters of the header
  // without looking for its end.
  if (!header || header->size() <= kScheme.size()) throw HttpRefusal(401, refusal::kInvalidToken);
  const bool schemeMatches = std::equal(kScheme.begin(), kScheme.end(), header->begin(), [](char want, char got) {
    // Only the header's side is lowered, the constant being lower case already, so "Bearer" and
    // "BEARER" both match.
    return want == (got >= 'A' && got <= 'Z' ? static_cast<char>(got - 'A' + 'a') : got);
  });
  if (!schemeMatches) throw HttpRefusal(401, refusal::kInvalidToken);
  std::string token = header->substr(kScheme.size());
  // Allows 0x21 to 0x7E, which also refuses a second space after the scheme.
  const bool wellFormed = std::all_of(token.begin(), token.end(), [](char c) { return c > ' ' && c < 0x7F; });
  if (token.empty() || !wellFormed) throw HttpRefusal(401, refusal::kInvalidToken);
  return token;
}

std::string authenticatedUser(const HttpRequest& request, const BearerVerifier& verify) {
  const std::string token = bearerToken(request);
  // An empty verifier refuses every token instead of being called, which would throw.
  auto user = verify ? verify(token) : std::nullopt;
  if (!user || user->empty()) throw HttpRefusal(401, refusal::kInvalidToken);
  return *user;
}

}  // namespace carvelo::service
