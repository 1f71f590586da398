#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace carvelo::bench {

// One request a load sends again and again.
struct LoadRequest {
  std::string name;  // the counters' prefix
  std::string method;
  std::string target;
  std::string body;
};

struct RouteLatency {
  std::string name;
  double p50Ms = 0;
  double p95Ms = 0;
};

struct LoadResult {
  std::vector<RouteLatency> routes;  // in the order given
  double p50Ms = 0;                  // over every request
  double p95Ms = 0;
  double requestsPerSecond = 0;
  std::int64_t requests = 0;
  std::string failure;  // the first answer that was not 200, or empty
};

// `connections` keep-alive TLS connections opened first, then each sends
// `perConnection` requests one after another, taking the requests in turn,
// all connections at once: as fast as answers come back when
// `ratePerConnection` is 0, else that many a second, the connections'
// schedules spread evenly. Latency runs to the answer's last byte read from
// the request's first byte sent, or from its scheduled time when paced
// (so a slow answer also counts against the requests it held up).
LoadResult runLoad(std::uint16_t port, const std::string& certificatePem, const std::string& serverName,
                   const std::string& bearerToken, const std::vector<LoadRequest>& requests, int connections,
                   int perConnection, double ratePerConnection = 0);

}  // namespace carvelo::bench
