#pragma once

#include "core/support/date_time.h"

#include <QString>

namespace carvelo {

// A time as sync writes it: UTC, "yyyy-MM-ddTHH:mm:ss.zzzZ" (the texts are compared as text).
QString syncTimestamp(const DateTime& time);

}  // namespace carvelo
