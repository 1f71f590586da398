#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace carvelo::service {

// One line of the server's log. A request line names the method, the route
// template, the status, the duration, the shop and the device; never a
// token or a body.
struct ServerLogLine {
  enum class Kind { request, connectionEnd, serverEvent };
  Kind kind = Kind::request;

  // request
  std::string method;
  std::string route;  // the matched template, "-" when none matched
  int status = 0;
  std::chrono::microseconds duration{0};
  std::string shop;
  std::string device;

  // connectionEnd: normal for a close by either side, with or without a TLS
  // close-notify, and for the end of an idle keep-alive; reason names the cause.
  bool normal = true;
  std::string reason;

  // serverEvent
  std::string message;
};

using ServerLogSink = std::function<void(const ServerLogLine&)>;

// The line as text, e.g. "request GET /v1/shops/{shopId}/sync/status 200 3.2ms shop=s1 device=d1".
std::string formatServerLogLine(const ServerLogLine& line);

}  // namespace carvelo::service
