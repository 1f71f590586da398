#pragma once

#include "core/support/json.h"

#include <QByteArray>

#include <optional>

namespace carvelo {

// Parses a small stored JSON document that must be one object: strict
// UTF-8, nothing after the value, no member named twice at any level (a
// repeated member could otherwise hide behind the one that is checked) and
// no deeper nesting than kMaxJsonDepth. Nothing when any of that fails.
std::optional<Json> parseStrictJsonObject(const QByteArray& utf8);

}  // namespace carvelo
