#pragma once

#include <QString>

#include <chrono>
#include <functional>

namespace carvelo {

using Instant = std::chrono::system_clock::time_point;
using InstantClock = std::function<Instant()>;

// The signed-in account and when its identity token stops being usable.
struct AuthIdentity {
  QString uid;
  Instant expiresAt;
};

}  // namespace carvelo
