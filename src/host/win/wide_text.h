#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace carvelo::host {

// Strict conversions between the core's UTF-8 and Windows' UTF-16: invalid
// input in either direction is refused, never replaced.

// The wide text of valid UTF-8; none for invalid UTF-8.
std::optional<std::wstring> Utf8ToWide(std::string_view text);

// The UTF-8 text of a terminated wide string (at most its first 32767
// characters); empty for none, for invalid UTF-16 and on any failure.
std::string WideToUtf8(const wchar_t* text);

}  // namespace carvelo::host
