#pragma once

#include <cstdint>
#include <functional>

namespace carvelo::service {

// Whole seconds since the Unix epoch (UTC). The service keeps one clock and
// hands it to everything that judges time, so tests can set it.
using UnixClock = std::function<std::int64_t()>;

UnixClock systemUnixClock();

}  // namespace carvelo::service
