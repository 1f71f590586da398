#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace carvelo::service {

// The 32 bytes of SHA-256 over `bytes`.
std::string sha256(std::string_view bytes);

// Lowercase hexadecimal digits of `bytes`.
std::string hexOf(std::string_view bytes);

// `count` bytes from OpenSSL's RAND_bytes; throws when the generator fails.
std::string randomBytes(std::size_t count);

// Constant-time equality, for secrets compared with a caller's text.
bool equalSecrets(std::string_view a, std::string_view b);

}  // namespace carvelo::service
