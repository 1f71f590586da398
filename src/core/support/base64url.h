#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace carvelo {

// Base64url without padding (RFC 4648 §5), as JWTs, JSON Web Keys, offline
// grants and identity tokens write it.
std::string base64urlEncode(std::string_view bytes);

// Accepts the text with or without its padding; nothing for a character
// outside the alphabet, an impossible length or stray bits in the last
// character (so one byte string has exactly one accepted text).
std::optional<std::string> base64urlDecode(std::string_view text);

// Like base64urlDecode, but only the one form a signed envelope carries:
// not empty and without padding.
std::optional<std::string> base64urlDecodeStrictly(std::string_view text);

}  // namespace carvelo
