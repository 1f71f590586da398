#include "service/http/http_message.h"

#include <algorithm>
#include <cctype>

namespace carvelo::service {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::optional<std::string> HttpRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equalsIgnoringCase(key, name)) return value;
  }
  return std::nullopt;
}

std::string HttpRequest::pathParam(const std::string& name) const {
  auto found = pathParams.find(name);
  return found == pathParams.end() ? std::string() : found->second;
}

HttpResponse HttpResponse::json(Json body, int status) {
  HttpResponse response;
  response.status = status;
  response.body = std::move(body);
  return response;
}

HttpRefusal::HttpRefusal(int status, std::string code, std::optional<int> retryAfterSeconds)
    : std::runtime_error("refused with " + code),
      status_(status),
      code_(std::move(code)),
      retryAfterSeconds_(retryAfterSeconds) {}

bool isValidRefusalCode(std::string_view code) {
  return !code.empty() && code.size() <= 64 &&
         std::all_of(code.begin(), code.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

HttpResponse refusalResponse(int status, const std::string& code, std::optional<int> retryAfterSeconds) {
  // A code the device could not read would turn a refusal into a malformed answer.
  const std::string sent = isValidRefusalCode(code) ? code : std::string(refusal::kInternalError);
  HttpResponse response;
  response.status = status;
  response.body = Json::object();
  response.body["detail"] = Json::object();
  response.body["detail"]["code"] = sent;
  if (retryAfterSeconds) response.headers.emplace_back("Retry-After", std::to_string(*retryAfterSeconds));
  return response;
}

HttpResponse refusalResponse(const HttpRefusal& refusal) {
  return refusalResponse(refusal.status(), refusal.code(), refusal.retryAfterSeconds());
}

void refuseInvalidRequest() { throw HttpRefusal(400, refusal::kInvalidRequest); }

}  // namespace carvelo::service
