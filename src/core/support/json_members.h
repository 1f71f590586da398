#pragma once

#include "core/support/date_time.h"
#include "core/support/json.h"
#include "core/support/string_map.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

// Member values as every stored JSON form writes and reads them: the record
// codecs, the command envelope and the ledger share these.
namespace carvelo {

Json textOrNull(const std::optional<QString>& text);
Json integerOrNull(const std::optional<std::int64_t>& value);
// The ISO text of DateTime::toIsoString.
Json dateJson(const DateTime& date);

// The map's entries as text members, in the map's order.
Json objectOf(const StringMap& map);

// An array of write(record) for each record, in order; `write` may be a
// function or a member function.
template <typename List, typename Write>
Json arrayOf(const List& records, Write write) {
  Json array = Json::array();
  for (const auto& record : records) array.push_back(std::invoke(write, record));
  return array;
}

// An integer value that fits in 64 signed bits, or nothing (a double, a
// larger unsigned value or anything else).
std::optional<std::int64_t> int64Of(const Json& value);

}  // namespace carvelo
