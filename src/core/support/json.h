#pragma once

#include "core/support/errors.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <string>
#include <string_view>

namespace carvelo {

// Member order is part of several stored formats, and integers must stay
// apart from doubles, so every JSON value of the system is ordered_json.
using Json = nlohmann::ordered_json;

inline std::string toStd(const QString& text) { return text.toStdString(); }
inline QString fromStd(const std::string& text) { return QString::fromStdString(text); }

// No stored format nests anywhere near this deep; code that walks a value
// recursively (dump, compare, destroy) stays far from the end of the stack.
inline constexpr int kMaxJsonDepth = 64;

// The refusal of a document nested deeper than kMaxJsonDepth.
class JsonTooDeepError : public FormatError {
 public:
  JsonTooDeepError();
};

enum class RepeatedMembers {
  lastValue,  // the member keeps its first position and takes its last value
  refused,    // a FormatError: a repeat could hide behind the member that is checked
};

// Parses JSON text into an ordered value in linear time (the stock parser
// searches every object linearly per member, which is quadratic for the
// large maps of a ledger). FormatError with the parser's description on a
// syntax error or malformed UTF-8, and with a sentence naming the offset of
// a NUL byte anywhere in the text; JsonTooDeepError past kMaxJsonDepth
// levels. Every JSON text read from outside goes through here.
Json parseJson(std::string_view text, RepeatedMembers repeated = RepeatedMembers::lastValue);

// True when a text or a member name anywhere in the value holds a NUL
// character, as a parsed "\u0000" does. PostgreSQL keeps none in a text or a
// JSON value, and a C string ends at it, so no stored name or note may hold
// one. Nesting is bounded by parseJson, so the walk's depth is too.
bool holdsNulCharacter(const Json& value);

// The text member `name` of an object; null when the value is no object, or
// the member is absent or no text.
const std::string* textMember(const Json& object, const char* name);
// The same as a QString, empty where there is none.
QString textMemberOrEmpty(const Json& object, const char* name);

}  // namespace carvelo
