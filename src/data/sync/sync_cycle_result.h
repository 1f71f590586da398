#pragma once

#include <cstdint>

namespace carvelo {

// What one sync cycle did.
struct SyncCycleResult {
  bool busy = false;     // another cycle holds the replica; nothing ran
  bool hasMore = false;  // the service has more journal entries waiting
  bool blocked = false;  // staging stopped at an untranslatable operation, or the gate refused
  std::int64_t pushed = 0;
  std::int64_t pulled = 0;

  static SyncCycleResult busyResult() { return SyncCycleResult{true, false, false, 0, 0}; }
  // The readiness gate did not let the cycle through.
  static SyncCycleResult blockedResult() { return SyncCycleResult{false, false, true, 0, 0}; }

  friend bool operator==(const SyncCycleResult&, const SyncCycleResult&) = default;
};

}  // namespace carvelo
