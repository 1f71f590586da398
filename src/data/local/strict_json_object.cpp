#include "data/local/strict_json_object.h"

namespace carvelo {

std::optional<Json> parseStrictJsonObject(const QByteArray& utf8) {
  // The stock parser skips a byte-order mark, which is not JSON.
  if (utf8.startsWith("\xEF\xBB\xBF")) return std::nullopt;
  Json value;
  try {
    value =
        parseJson(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())), RepeatedMembers::refused);
  } catch (const FormatError&) {
    return std::nullopt;
  }
  if (!value.is_object()) return std::nullopt;
  return value;
}

}  // namespace carvelo
