#pragma once

#include <cstdint>

namespace carvelo {

// What the service's clock can read now, in seconds since the Unix epoch:
// at most `latest`, at least `earliest`.
struct TrustedTime {
  std::int64_t latest = 0;
  std::int64_t earliest = 0;
};

}  // namespace carvelo
