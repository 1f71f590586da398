#include "core/support/json_members.h"

#include <algorithm>
#include <limits>

namespace carvelo {

Json textOrNull(const std::optional<QString>& text) { return text ? Json(toStd(*text)) : Json(nullptr); }

Json integerOrNull(const std::optional<std::int64_t>& value) { return value ? Json(*value) : Json(nullptr); }

Json dateJson(const DateTime& date) { return toStd(date.toIsoString()); }

Json objectOf(const StringMap& map) {
  Json object = Json::object();
  // A lone surrogate turns into U+FFFD in UTF-8, so two keys may meet there:
  // then the later value takes the earlier key's place.
  const bool distinct =
      std::all_of(map.begin(), map.end(), [](const auto& entry) { return entry.first.isValidUtf16(); });
  if (!distinct) {
    for (const auto& [key, value] : map) object[toStd(key)] = toStd(value);
    return object;
  }
  // Otherwise each entry is appended without the search for an existing key
  // that operator[] does, which is quadratic over a ledger's large maps.
  auto& members = object.get_ref<Json::object_t&>();
  members.reserve(static_cast<std::size_t>(map.size()));
  for (const auto& [key, value] : map) members.emplace_back(toStd(key), toStd(value));
  return object;
}

std::optional<std::int64_t> int64Of(const Json& value) {
  if (!value.is_number_integer()) return std::nullopt;
  if (value.is_number_unsigned() &&
      value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::nullopt;
  }
  return value.get<std::int64_t>();
}

}  // namespace carvelo
