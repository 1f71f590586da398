#include "ledger_wire/canonical_json.h"

#include "ledger_wire/reference_key.h"

namespace carvelo::wire {

std::string canonicalJsonText(const Json& value) {
  try {
    return value.dump(-1, ' ', false, Json::error_handler_t::strict);
  } catch (const Json::type_error&) {
    throw FormatError(QStringLiteral("JSON text must be valid UTF-8."));
  }
}

QString canonicalJsonString(const Json& value) { return fromStd(canonicalJsonText(value)); }

QString digestKey(QStringView prefix, const QStringList& values) {
  Json array = Json::array();
  for (const QString& value : values) array.push_back(toStd(value));
  const std::string text = canonicalJsonText(array);
  return prefix.toString() + sha256Hex(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
}

}  // namespace carvelo::wire
