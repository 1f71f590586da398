#pragma once

#include "channel/channel_bytes.h"

#include <cctype>
#include <string_view>

namespace carvelo::channel_test_bytes {

// The bytes a hexadecimal text names; anything but hex digits is skipped.
inline ChannelBytes fromHex(std::string_view text) {
  ChannelBytes bytes;
  int high = -1;
  for (const char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) continue;
    const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
    if (high < 0) {
      high = digit;
    } else {
      bytes.push_back(static_cast<std::uint8_t>(high * 16 + digit));
      high = -1;
    }
  }
  return bytes;
}

}  // namespace carvelo::channel_test_bytes
