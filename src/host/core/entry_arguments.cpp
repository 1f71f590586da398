/*
 * Turns the program's arguments into a list of valid UTF-8 strings, leaving out argv[0]. An
 * argument that is null or not valid UTF-8 becomes an empty string instead of being dropped, so
 * the later ones keep their positions.
 */
#include "core/entry_arguments.h"

#include <cstdint>

namespace carvelo::host {

std::string StrictUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<uint8_t>(text[i]);
    size_t length = 0;
    uint32_t code = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xc2 && lead <= 0xdf) {
      length = 2;
      code = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
      length = 3;
      code = lead & 0x0f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
      length = 4;
      code = lead & 0x07;
    } else {
      // A continuation byte cannot lead, 0xc0 and 0xc1 could only start overlong forms, and 0xf5
      // upwards lies beyond Unicode.
      return {};
    }
    if (i + length > text.size()) return {};
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<uint8_t>(text[i + k]);
      if ((next & 0xc0) != 0x80) return {};
      // Each continuation byte adds six bits: 0xc3 0xa9 gives (3 << 6) | 0x29 = 0xe9.
      code = (code << 6) | (next & 0x3f);
    }
    // Overlong forms, surrogates and values beyond Unicode are refused.
    const uint32_t minimum = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (code < minimum || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return {};
    i += length;
  }
  return std::string(text);
}

std::vector<std::string> CollectEntryArguments(int argc, const char* const* argv) {
  std::vector<std::string> arguments;
  if (argv == nullptr) return arguments;
  for (int i = 1; i < argc; ++i) {
    arguments.push_back(argv[i] == nullptr ? std::string() : StrictUtf8(argv[i]));
  }
  return arguments;
}

}  // namespace carvelo::host
