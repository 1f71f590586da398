#pragma once

#include <QString>

#include <cstdint>
#include <limits>
#include <optional>

namespace carvelo {

// Checked wide arithmetic for sums of money and stock: every intermediate
// value lives in 128 bits and narrowing back to 64 bits is explicit.
using Int128 = __int128;

inline constexpr Int128 kInt64Min = std::numeric_limits<std::int64_t>::min();
inline constexpr Int128 kInt64Max = std::numeric_limits<std::int64_t>::max();

// Adds without wrapping; nullopt when the result leaves 128 bits.
std::optional<Int128> checkedAdd(Int128 a, Int128 b);
std::optional<Int128> checkedMul(Int128 a, Int128 b);

// Narrows to 64 bits; nullopt when the value does not fit.
std::optional<std::int64_t> toInt64(Int128 value);

bool fitsInt64(Int128 value);

// Narrows to 64 bits, sticking at the nearest limit instead of wrapping.
std::int64_t saturateToInt64(Int128 value);

// Decimal text of a wide value, with "-" when negative.
QString int128ToString(Int128 value);

}  // namespace carvelo
