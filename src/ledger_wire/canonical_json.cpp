/*
 * Dumps a JSON value without indentation; invalid UTF-8 fails instead of being replaced, and the
 * library's exception becomes a FormatError.
 */
#include "ledger_wire/canonical_json.h"

namespace carvelo::wire {

std::string canonicalJsonText(const Json& value) {
  try {
    return value.dump(-1, ' ', false, Json::error_handler_t::strict);
  } catch (const Json::type_error&) {
    throw FormatError(QStringLiteral("JSON text must be valid UTF-8."));
  }
}

QString canonicalJsonString(const Json& value) { return fromStd(canonicalJsonText(value)); }

}  // namespace carvelo::wire
