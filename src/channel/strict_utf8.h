#pragma once

#include <string_view>

namespace carvelo {

// True when `text` is well-formed UTF-8 as a whole: no overlong form, no
// surrogate, nothing beyond U+10FFFF and no sequence cut off at the end.
bool isStrictUtf8(std::string_view text);

}  // namespace carvelo
