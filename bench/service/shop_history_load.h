#pragma once

#include "service/hosted_till.h"
#include "service/service_environment.h"
#include "support/large_snapshot.h"

#include <cstdint>
#include <vector>

namespace carvelo::bench {

struct HistoryLoad {
  double seconds = 0;      // the whole load: the till's writes and the pushes
  double pushSeconds = 0;  // waiting for the service's answers
  std::int64_t operations = 0;
  std::int64_t refused = 0;  // commands the till's engines refused
};

// 06:00 UTC of day `day` of the generated history: that day in Kathmandu.
DateTime historyNow(int day);
// Whole seconds since the epoch of a UTC instant.
std::int64_t unixSecondsOf(const DateTime& utc);

// Pushes operations of the device in one request, on a connection of the
// calling thread's own, and answers its results; throws on any answer but 200.
Json pushOperations(ServiceEnvironment& environment, const PushingDevice& device, const std::vector<Json>& operations);

// The generated shop's history written on the till day by day, the
// service's clock at that day, and pushed by the device as the sync cycle
// pushes, up to 25 operations a request (an expense reversal waits for its
// expense's answer).
HistoryLoad loadShopHistory(ServiceEnvironment& environment, HostedTill& till, PushingDevice& device,
                            SnapshotScale scale, bool reportProgress);

}  // namespace carvelo::bench
