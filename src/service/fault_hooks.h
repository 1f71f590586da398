#pragma once

#include <string_view>

// Fault hooks for the crash tests. The service library holds a silent
// definition of reach(); only carvelo-syncd-faults, the test program, links
// fault_hooks_armed.cpp in its place, where the environment variable
// CARVELO_SYNCD_FAULT names the one hook that fires, as ACTION-STAGE:POINT:
//
//   abort-after-commit:approve-device   dies at once, as a crash would
//   stall-before-commit:register-device waits, its transaction open, until killed
//   stall-before-answer:/v1/shops/{shopId}/devices/register
//   abort-before-answer:/v1/shops/{shopId}/sync/push   dies after the push's COMMIT
//   stall-before-commit:push
//
// A stall says so on stderr first, so a test knows when to kill, or to cut
// the database away and send SIGUSR1, which lets the stalled request go on.
// Only the first request that reaches it stalls, so a retry goes through.

namespace carvelo::service::fault {

void reach(std::string_view stage, std::string_view point);

}  // namespace carvelo::service::fault

#define CARVELO_FAULT_HOOK(stage, point) ::carvelo::service::fault::reach(stage, point)
