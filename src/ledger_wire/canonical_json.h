#pragma once

#include "core/support/json.h"

#include <QString>

#include <string>

// The one text form of a JSON value that the ledger stores, compares and
// hashes: two values are the same record exactly when these texts match.
namespace carvelo::wire {

// Compact UTF-8 text: no white space anywhere (arrays included), members in
// their stored order, non-ASCII characters written as themselves, only the
// quote, the backslash and control characters escaped ("/" is not),
// integers in plain decimal and doubles as the shortest text that reads
// back the same. FormatError for a text that is not valid UTF-8.
std::string canonicalJsonText(const Json& value);

// The same text as a QString.
QString canonicalJsonString(const Json& value);

}  // namespace carvelo::wire
