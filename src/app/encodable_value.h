#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace carvelo {

class EncodableValue;

using EncodableList = std::vector<EncodableValue>;
// Entries keep the order they were written or read in.
using EncodableMap = std::vector<std::pair<EncodableValue, EncodableValue>>;

// One value of the host channel's standard codec.
class EncodableValue
    : public std::variant<std::monostate, bool, std::int32_t, std::int64_t, double, QString,
                          EncodableList, EncodableMap> {
 public:
  using Variant = std::variant<std::monostate, bool, std::int32_t, std::int64_t, double, QString,
                               EncodableList, EncodableMap>;
  using Variant::Variant;
  using Variant::operator=;

  EncodableValue() = default;
  EncodableValue(const char* text) : Variant(QString::fromUtf8(text)) {}

  // The smallest integer form that holds `value`, as the codec writes it.
  static EncodableValue fromInt(std::int64_t value);

  bool isNull() const { return std::holds_alternative<std::monostate>(*this); }
  // Either integer width, widened.
  std::optional<std::int64_t> toInt() const;

  template <typename T>
  const T* as() const { return std::get_if<T>(this); }

  // The value of `key` in a map whose key is that text; null otherwise.
  const EncodableValue* find(const QString& key) const;

  friend bool operator==(const EncodableValue& a, const EncodableValue& b) {
    return static_cast<const Variant&>(a) == static_cast<const Variant&>(b);
  }
};

}  // namespace carvelo
