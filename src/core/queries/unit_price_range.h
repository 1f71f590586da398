#pragma once

#include <cstdint>

namespace carvelo {

// The lowest and the highest unit price of a set of lines, in paisa.
struct UnitPriceRange {
  std::int64_t lowMinor = 0;
  std::int64_t highMinor = 0;

  friend bool operator==(const UnitPriceRange&, const UnitPriceRange&) = default;
};

}  // namespace carvelo
