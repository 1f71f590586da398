#include "service/http/query_string.h"

#include "service/http/form_encoding.h"
#include "service/http/http_message.h"

#include <algorithm>

namespace carvelo::service {

namespace {

bool isUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xE  ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

QueryParameters QueryParameters::parse(std::string_view encoded) {
  const std::optional<FormFields> fields = parseFormEncoding(encoded);
  if (!fields) refuseInvalidRequest();
  QueryParameters parameters;
  for (const auto& [name, value] : *fields) {
    if (name.empty() || !isUtf8(name) || !isUtf8(value)) refuseInvalidRequest();
    parameters.pairs_.emplace_back(name, value);
  }
  return parameters;
}

std::optional<std::string> QueryParameters::get(std::string_view name) const {
  auto found = std::find_if(pairs_.begin(), pairs_.end(), [&](const auto& pair) { return pair.first == name; });
  if (found == pairs_.end()) return std::nullopt;
  return found->second;
}

}  // namespace carvelo::service
