#pragma once

#include <cstddef>
#include <string_view>

// The one rule of well-formed UTF-8: no overlong form, no surrogate, nothing
// beyond U+10FFFF, no stray or missing continuation byte and no sequence cut
// off at the end. Header only and plain C++: the domain's decoding, the
// snapshot reader's lexer, the method channel and both host programs read
// it.
namespace carvelo {

// The length, 1 to 4, of the well-formed sequence `text` starts with; 0 when
// it starts with none (or is empty).
inline std::size_t utf8SequenceLength(std::string_view text) {
  const auto at = [text](std::size_t i) -> unsigned {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
  };
  const auto tail = [&at](std::size_t i) { return at(i) >= 0x80 && at(i) <= 0xbf; };
  if (text.empty()) return 0;
  const unsigned lead = at(0);
  if (lead < 0x80) return 1;
  if (lead >= 0xc2 && lead <= 0xdf) return tail(1) ? 2 : 0;
  // The second byte's range refuses overlong forms (E0, F0), surrogates (ED)
  // and values beyond U+10FFFF (F4).
  if (lead == 0xe0) return at(1) >= 0xa0 && at(1) <= 0xbf && tail(2) ? 3 : 0;
  if ((lead >= 0xe1 && lead <= 0xec) || lead == 0xee || lead == 0xef) return tail(1) && tail(2) ? 3 : 0;
  if (lead == 0xed) return at(1) >= 0x80 && at(1) <= 0x9f && tail(2) ? 3 : 0;
  if (lead == 0xf0) return at(1) >= 0x90 && at(1) <= 0xbf && tail(2) && tail(3) ? 4 : 0;
  if (lead >= 0xf1 && lead <= 0xf3) return tail(1) && tail(2) && tail(3) ? 4 : 0;
  if (lead == 0xf4) return at(1) >= 0x80 && at(1) <= 0x8f && tail(2) && tail(3) ? 4 : 0;
  return 0;
}

// True when `text` is well-formed UTF-8 as a whole.
inline bool isStrictUtf8(std::string_view text) {
  while (!text.empty()) {
    const std::size_t length = utf8SequenceLength(text);
    if (length == 0) return false;
    text.remove_prefix(length);
  }
  return true;
}

}  // namespace carvelo
