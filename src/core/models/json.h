#pragma once

#include <nlohmann/json.hpp>

#include <QString>

#include <string>

namespace carvelo {

// Member order is part of several stored formats, and integers must stay
// apart from doubles, so every JSON value of the system is ordered_json.
using Json = nlohmann::ordered_json;

inline std::string toStd(const QString& text) { return text.toStdString(); }
inline QString fromStd(const std::string& text) { return QString::fromStdString(text); }

// Parses JSON text into an ordered value in linear time (the stock parser
// searches every object linearly per member, which is quadratic for the
// large maps of a ledger). A repeated member keeps its first position and
// takes its last value. FormatError with the parser's description on a
// syntax error or malformed UTF-8.
Json parseJson(const std::string& text);

}  // namespace carvelo
