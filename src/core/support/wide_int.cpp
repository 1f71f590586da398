/*
 * Does 128-bit sums and products that report overflow, and brings results back to 64 bits or to
 * decimal text. Callers choose how an oversized value ends: toInt64 gives nullopt, saturateToInt64
 * the nearest limit.
 */
#include "core/support/wide_int.h"

#include <algorithm>

namespace carvelo {

std::optional<Int128> checkedAdd(Int128 a, Int128 b) {
  Int128 result;
  // The builtin returns true on overflow and leaves the wrapped value in result, which is then
  // dropped.
  if (__builtin_add_overflow(a, b, &result)) return std::nullopt;
  return result;
}

std::optional<Int128> checkedMul(Int128 a, Int128 b) {
  Int128 result;
  if (__builtin_mul_overflow(a, b, &result)) return std::nullopt;
  return result;
}

// Both limits are included; the comparison runs in 128 bits, so nothing is cut off before the
// test.
bool fitsInt64(Int128 value) { return value >= kInt64Min && value <= kInt64Max; }

std::optional<std::int64_t> toInt64(Int128 value) {
  if (!fitsInt64(value)) return std::nullopt;
  return static_cast<std::int64_t>(value);
}

// For example, 2^63 becomes 2^63 - 1.
std::int64_t saturateToInt64(Int128 value) {
  if (value > kInt64Max) return static_cast<std::int64_t>(kInt64Max);
  if (value < kInt64Min) return static_cast<std::int64_t>(kInt64Min);
  return static_cast<std::int64_t>(value);
}

// Collects digits from the lowest up, then reverses them: -120 gives "021-", then "-120". Adding 1
// before negating keeps even -2^127 in range; the 1 is put back in unsigned arithmetic.
QString int128ToString(Int128 value) {
  // The digit loop would produce no text for zero.
  if (value == 0) return QStringLiteral("0");
  const bool negative = value < 0;
  // Work on the magnitude as unsigned so the smallest value does not overflow.
  unsigned __int128 magnitude =
      negative ? static_cast<unsigned __int128>(-(value + 1)) + 1 : static_cast<unsigned __int128>(value);
  std::string digits;
  while (magnitude > 0) {
    digits.push_back(static_cast<char>('0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  }
  if (negative) digits.push_back('-');
  std::reverse(digits.begin(), digits.end());
  return QString::fromLatin1(digits.data(), static_cast<qsizetype>(digits.size()));
}

}  // namespace carvelo
