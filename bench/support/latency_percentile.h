#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace carvelo::bench {

// The sample at `fraction` (0.95 for p95) of the sorted samples, nearest
// rank; 0 without samples.
inline double percentileOf(std::vector<double> samples, double fraction) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  const auto index = static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1) + 0.5);
  return samples[std::min(index, samples.size() - 1)];
}

}  // namespace carvelo::bench
