#pragma once

#include "core/support/date_time.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace carvelo {

// A time as sync writes it: UTC, "yyyy-MM-ddTHH:mm:ss.zzzZ" (the texts are compared as text).
QString syncTimestamp(const DateTime& time);

// The time `seconds` after `time`.
DateTime secondsAfter(const DateTime& time, std::int64_t seconds);

// The current time in UTC; sync takes it as a parameter so tests can set it.
// Called on the replica thread and on the thread that drives the cycle.
using SyncClock = std::function<DateTime()>;
SyncClock systemSyncClock();

}  // namespace carvelo
