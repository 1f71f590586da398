#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace carvelo::service {

using FormFields = std::map<std::string, std::string, std::less<>>;

// The fields of a URL query or an application/x-www-form-urlencoded body
// ("+" is a space, %XX a byte). Nothing for a broken escape, a NUL (%00 or
// raw) or a repeated name, which could smuggle a second value past a check
// of the first.
std::optional<FormFields> parseFormEncoding(std::string_view text);

// The value of `name`, or nothing.
std::optional<std::string_view> formValue(const FormFields& fields, std::string_view name);

}  // namespace carvelo::service
