/*
 * Turns form-encoded text into decoded pairs that can be looked up by name; one pair with an empty
 * name or invalid UTF-8 refuses the whole input.
 */
#include "service/http/query_string.h"

#include "core/support/strict_utf8.h"
#include "service/http/form_encoding.h"
#include "service/http/http_message.h"

#include <algorithm>

namespace carvelo::service {

namespace {

bool isUtf8(std::string_view text) {
  return decodeUtf8Strictly(QByteArrayView(text.data(), static_cast<qsizetype>(text.size()))).has_value();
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

// Searches in input order and compares names exactly, case included. A parameter with an empty
// value yields an empty string, which differs from the nothing of an absent one.
std::optional<std::string> QueryParameters::get(std::string_view name) const {
  auto found = std::find_if(pairs_.begin(), pairs_.end(), [&](const auto& pair) { return pair.first == name; });
  if (found == pairs_.end()) return std::nullopt;
  return found->second;
}

}  // namespace carvelo::service
