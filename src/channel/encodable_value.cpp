/*
 * Picks the narrower of two integer forms for a number, widens either form back, and searches map
 * entries by text key in stored order.
 */
#include "channel/encodable_value.h"

#include <limits>

namespace carvelo {

EncodableValue EncodableValue::fromInt(std::int64_t value) {
  // Both limits are included: 2147483647 stays 32-bit, 2147483648 becomes 64-bit.
  if (value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max()) {
    return EncodableValue(static_cast<std::int32_t>(value));
  }
  return EncodableValue(value);
}

std::optional<std::int64_t> EncodableValue::toInt() const {
  if (const auto* small = as<std::int32_t>()) return *small;
  if (const auto* wide = as<std::int64_t>()) return *wide;
  return std::nullopt;
}

// The result points into this value's own map, so it must not outlive it.
const EncodableValue* EncodableValue::find(std::string_view key) const {
  const auto* map = as<EncodableMap>();
  if (!map) return nullptr;
  for (const auto& [entryKey, value] : *map) {
    const auto* text = entryKey.as<std::string>();
    if (text && *text == key) return &value;
  }
  return nullptr;
}

}  // namespace carvelo
