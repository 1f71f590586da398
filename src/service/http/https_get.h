#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace carvelo::service {

// Where an https URL points: "https://" host [":" port] [path and query].
struct HttpsUrl {
  std::string host;  // an IPv6 address without its brackets
  std::uint16_t port = 443;
  std::string target = "/";
};

// Nothing for any other scheme, user information, a fragment or a bad port.
std::optional<HttpsUrl> parseHttpsUrl(std::string_view url);

struct HttpsGetOptions {
  // Trusted instead of the system's certificate store when given (PEM).
  std::optional<std::filesystem::path> caFile;
  std::chrono::milliseconds connectTimeout{std::chrono::seconds(10)};
  std::chrono::milliseconds timeout{std::chrono::seconds(30)};  // the whole exchange, connecting included
  std::size_t headLimit = 64 * 1024;
  std::size_t bodyLimit = 1024 * 1024;
};

struct HttpsAnswer {
  int status = 0;
  std::string body;
  std::string cacheControl;  // every Cache-Control header, joined by ", "; empty when absent
};

struct HttpsGetOutcome {
  std::optional<HttpsAnswer> answer;
  std::string failure;  // an English sentence when there is no answer
};

// One blocking GET over TLS 1.2 or 1.3 that verifies the server's
// certificate chain and its name (or IP address) against the URL's host.
// Redirects are not followed; an answer past a limit or a timeout is no answer.
HttpsGetOutcome httpsGet(std::string_view url, const HttpsGetOptions& options = {});

}  // namespace carvelo::service
