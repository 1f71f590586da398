/*
 * Turns bytes into base64url text and back, six bits to a character. Both directions share one
 * alphabet: encoding indexes it, and decoding uses a reverse table computed from it at compile
 * time. The strict decoder adds two refusals and leaves the rest to the ordinary one.
 */
#include "core/support/base64url.h"

#include <array>
#include <cstdint>

namespace carvelo {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

constexpr std::array<int, 256> decodeTable() {
  std::array<int, 256> table{};
  // -1 marks a character outside the alphabet, since 0 is the valid value of 'A'.
  for (int& value : table) value = -1;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i)
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
  return table;
}

constexpr std::array<int, 256> kDecode = decodeTable();

}  // namespace

std::string base64urlEncode(std::string_view bytes) {
  std::string text;
  // The exact length, 4n/3 rounded up: 1 byte gives 2 characters, 2 give 3 and 3 give 4.
  text.reserve((bytes.size() * 4 + 2) / 3);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t block = (static_cast<unsigned char>(bytes[i]) << 16) |
                                (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                                static_cast<unsigned char>(bytes[i + 2]);
    text += kAlphabet[(block >> 18) & 63];
    text += kAlphabet[(block >> 12) & 63];
    text += kAlphabet[(block >> 6) & 63];
    text += kAlphabet[block & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    const std::uint32_t block = static_cast<unsigned char>(bytes[i]) << 16;
    text += kAlphabet[(block >> 18) & 63];
    text += kAlphabet[(block >> 12) & 63];
  } else if (rest == 2) {
    const std::uint32_t block =
        (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    text += kAlphabet[(block >> 18) & 63];
    text += kAlphabet[(block >> 12) & 63];
    text += kAlphabet[(block >> 6) & 63];
  }
  return text;
}

std::optional<std::string> base64urlDecode(std::string_view text) {
  // Padding is dropped only when it completes a group of four; any other '=' stays in the text and
  // fails the table lookup below.
  if (text.size() % 4 == 0 && !text.empty()) {
    if (text.ends_with("==")) {
      text.remove_suffix(2);
    } else if (text.ends_with("=")) {
      text.remove_suffix(1);
    }
  }
  // One leftover character carries 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string bytes;
  bytes.reserve(text.size() * 3 / 4);
  std::uint32_t block = 0;
  int bits = 0;
  for (const char c : text) {
    const int value = kDecode[static_cast<unsigned char>(c)];
    if (value < 0) return std::nullopt;
    block = (block << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>((block >> bits) & 0xFF);
    }
  }
  // "QQ" leaves four zero bits and decodes to "A"; "QR" leaves 0001 and is refused.
  if ((block & ((1u << bits) - 1)) != 0) return std::nullopt;
  return bytes;
}

std::optional<std::string> base64urlDecodeStrictly(std::string_view text) {
  // Without this check, empty text would decode to an empty string.
  if (text.empty() || text.find('=') != std::string_view::npos) return std::nullopt;
  return base64urlDecode(text);
}

}  // namespace carvelo
