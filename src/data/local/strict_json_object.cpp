#include "data/local/strict_json_object.h"

#include <set>
#include <string>

namespace carvelo {

std::optional<Json> parseStrictJsonObject(const QByteArray& utf8) {
  bool repeated = false;
  std::set<std::string> names;
  const Json::parser_callback_t noteMembers = [&](int depth, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::key && depth == 1 && !names.insert(parsed.get<std::string>()).second) {
      repeated = true;
    }
    return true;
  };
  // The stock parser skips a byte-order mark, which is not JSON.
  if (utf8.startsWith("\xEF\xBB\xBF")) return std::nullopt;
  Json value;
  try {
    value = Json::parse(utf8.cbegin(), utf8.cend(), noteMembers);
  } catch (const Json::exception&) {
    return std::nullopt;
  }
  if (repeated || !value.is_object()) return std::nullopt;
  return value;
}

}  // namespace carvelo
