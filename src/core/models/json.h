#pragma once

#include <nlohmann/json.hpp>

#include <QString>

namespace carvelo {

// Member order is part of several stored formats, and integers must stay
// apart from doubles, so every JSON value of the system is ordered_json.
using Json = nlohmann::ordered_json;

inline std::string toStd(const QString& text) { return text.toStdString(); }
inline QString fromStd(const std::string& text) { return QString::fromStdString(text); }

}  // namespace carvelo
