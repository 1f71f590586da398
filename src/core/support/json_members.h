#pragma once

#include "core/support/date_time.h"
#include "core/support/json.h"
#include "core/support/string_map.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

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

// A member value as the stored forms write it: texts as UTF-8, dates as
// their ISO text, an empty optional as null, an enum by its name and a
// record by its own toJson.
inline Json memberJson(Json value) { return value; }
inline Json memberJson(const char* text) { return text; }
inline Json memberJson(const QString& text) { return toStd(text); }
inline Json memberJson(const std::optional<QString>& text) { return textOrNull(text); }
inline Json memberJson(const std::optional<std::int64_t>& value) { return integerOrNull(value); }
inline Json memberJson(const DateTime& date) { return dateJson(date); }
inline Json memberJson(const StringMap& map) { return objectOf(map); }
template <typename Value>
concept JsonNumber = std::is_arithmetic_v<Value>;
template <JsonNumber Number>
Json memberJson(Number value) {
  return value;
}
template <typename Value>
concept NamedEnum = std::is_enum_v<Value>;
template <NamedEnum Enum>
Json memberJson(Enum value) {
  return toStd(toName(value));
}
template <typename Value>
concept RecordWithJson = requires(const Value& record) {
  record.toJson();
};
template <RecordWithJson Record>
Json memberJson(const Record& record) {
  return record.toJson();
}

// A member that is left out, rather than written as null, when it holds nothing.
template <typename Value>
struct IfSet {
  const std::optional<Value>& value;
};
template <typename Value>
IfSet<Value> ifSet(const std::optional<Value>& value) {
  return {value};
}

namespace detail {
template <typename Value>
struct IsIfSet : std::false_type {};
template <typename Value>
struct IsIfSet<IfSet<Value>> : std::true_type {};

template <typename Value>
void putMember(Json& object, const char* name, Value&& value) {
  if constexpr (IsIfSet<std::remove_cvref_t<Value>>::value) {
    if (value.value) object[name] = memberJson(*value.value);
  } else {
    object[name] = memberJson(std::forward<Value>(value));
  }
}

template <typename Visit, typename Members, std::size_t... Pair>
void visitPairs(Visit& visit, Members&& members, std::index_sequence<Pair...>) {
  (visit(std::get<2 * Pair>(members), std::get<2 * Pair + 1>(std::move(members))), ...);
}
}  // namespace detail

// Calls visit(name, value) for each name and value, in the order given.
template <typename Visit, typename... Members>
void forEachNamed(Visit&& visit, Members&&... members) {
  static_assert(sizeof...(Members) % 2 == 0, "names and values come in pairs");
  detail::visitPairs(visit, std::forward_as_tuple(std::forward<Members>(members)...),
                     std::make_index_sequence<sizeof...(Members) / 2>());
}

// Adds the members, name then value, in the order given.
template <typename... Members>
void addMembers(Json& object, Members&&... members) {
  const auto put = [&object](const char* name, auto&& value) {
    detail::putMember(object, name, std::forward<decltype(value)>(value));
  };
  forEachNamed(put, std::forward<Members>(members)...);
}

// An object of the members, name then value, in the order given:
// jsonObject("id", id, "date", date).
template <typename... Members>
Json jsonObject(Members&&... members) {
  Json object = Json::object();
  addMembers(object, std::forward<Members>(members)...);
  return object;
}

// An integer value that fits in 64 signed bits, or nothing (a double, a
// larger unsigned value or anything else).
std::optional<std::int64_t> int64Of(const Json& value);

}  // namespace carvelo
