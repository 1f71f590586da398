/*
 * Turns one log record into a single line of text, reading just the fields that belong to its kind
 * and writing "-" for an empty shop or device.
 */
#include "service/http/server_log.h"

#include <cstdio>

namespace carvelo::service {

std::string formatServerLogLine(const ServerLogLine& line) {
  switch (line.kind) {
    case ServerLogLine::Kind::request: {
      char duration[32];
      // The count is in microseconds: 3200 becomes "3.2ms".
      std::snprintf(duration, sizeof duration, "%.1fms", static_cast<double>(line.duration.count()) / 1000.0);
      return "request " + line.method + " " + line.route + " " + std::to_string(line.status) + " " + duration +
             " shop=" + (line.shop.empty() ? "-" : line.shop) + " device=" + (line.device.empty() ? "-" : line.device);
    }
    case ServerLogLine::Kind::connectionEnd:
      return std::string("connection ") + (line.normal ? "ended " : "failed ") + line.reason;
    case ServerLogLine::Kind::serverEvent:
      return "server " + line.message;
  }
  // Reached only by a kind outside the enumerators, which gives an empty line.
  return {};
}

}  // namespace carvelo::service
