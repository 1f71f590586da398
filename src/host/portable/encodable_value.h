#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace carvelo::host {

// A value of the standard method codec: null, bool, 32- and 64-bit integers,
// double, UTF-8 string, list and map. Maps keep the order they arrived in.
struct EncodableValue;
using EncodableList = std::vector<EncodableValue>;
using EncodableMap = std::vector<std::pair<EncodableValue, EncodableValue>>;

struct EncodableValue
    : std::variant<std::monostate, bool, int32_t, int64_t, double, std::string, EncodableList,
                   EncodableMap> {
  using variant::variant;
  EncodableValue(const char* text) : variant(std::string(text)) {}

  bool IsNull() const { return std::holds_alternative<std::monostate>(*this); }
  template <typename T>
  const T* As() const {
    return std::get_if<T>(this);
  }
};

// The value stored under the string `key` when `arguments` is a map
// (the first such entry), else nullptr.
const EncodableValue* FindMapValue(const EncodableValue& arguments, const std::string& key);

}  // namespace carvelo::host
