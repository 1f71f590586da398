#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace carvelo {

class EncodableValue;

using EncodableList = std::vector<EncodableValue>;
// Entries keep the order they were written or read in.
using EncodableMap = std::vector<std::pair<EncodableValue, EncodableValue>>;

// One value of the standard codec: null, bool, 32- and 64-bit integers,
// double, UTF-8 text, list and map.
class EncodableValue : public std::variant<std::monostate, bool, std::int32_t, std::int64_t, double, std::string,
                                           EncodableList, EncodableMap> {
 public:
  using Variant =
      std::variant<std::monostate, bool, std::int32_t, std::int64_t, double, std::string, EncodableList, EncodableMap>;
  using Variant::Variant;
  using Variant::operator=;

  EncodableValue() = default;
  EncodableValue(const char* text) : Variant(std::string(text)) {}

  // The smallest integer form that holds `value`, as the codec writes it.
  static EncodableValue fromInt(std::int64_t value);

  bool isNull() const { return std::holds_alternative<std::monostate>(*this); }
  // Either integer width, widened.
  std::optional<std::int64_t> toInt() const;

  template <typename T>
  const T* as() const {
    return std::get_if<T>(this);
  }

  // The value of the first entry whose key is the text `key`, when this is
  // a map; null otherwise.
  const EncodableValue* find(std::string_view key) const;

  friend bool operator==(const EncodableValue& a, const EncodableValue& b) {
    return static_cast<const Variant&>(a) == static_cast<const Variant&>(b);
  }
};

}  // namespace carvelo
