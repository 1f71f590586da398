#pragma once

#include <cstdint>

namespace carvelo {

// Counts of the records one thread's work touched: what a write serialised,
// what its record effects compared, what its indexes and relation checks
// visited, what a reload decoded and what the sync registry looked at.
// Deterministic, unlike a timing, so a test can tell a write whose cost
// follows the change from one that walks the history. Per thread: work a
// worker does for the whole snapshot (an index built after a load) is not
// charged to the write that uses it.
struct WriteWork {
  std::uint64_t serialised = 0;
  std::uint64_t effectsVisited = 0;
  std::uint64_t indexVisited = 0;
  std::uint64_t relationsVisited = 0;
  std::uint64_t recordsDecoded = 0;
  // Records and registry rows the sync registry looked at for a write.
  std::uint64_t registryVisited = 0;

  std::uint64_t total() const {
    return serialised + effectsVisited + indexVisited + relationsVisited + recordsDecoded + registryVisited;
  }
};

// This thread's counts; a test resets them with `writeWork() = {}`.
WriteWork& writeWork();

}  // namespace carvelo
