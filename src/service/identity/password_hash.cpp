/*
 * Hashes passwords with scrypt and checks them against stored texts of six fields separated by
 * dollar signs. hashPassword draws a new salt, derives the key and writes costs, salt and key
 * together; passwordMatches splits that text, derives again with the stored salt and costs, and
 * compares the two keys. Both call withinLimits before derive, so costs read from a stored text
 * are bounded before memory is spent on them. Failures make hashPassword throw and passwordMatches
 * answer false.
 */
#include "service/identity/password_hash.h"

#include "core/support/base64url.h"
#include "service/identity/crypto_digest.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <charconv>
#include <optional>
#include <stdexcept>
#include <vector>

namespace carvelo::service {
namespace {

constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;
// The largest costs accepted, for new hashes and for stored ones alike. Lowering one of them makes
// existing hashes above it stop matching.
constexpr std::uint64_t kLargestN = std::uint64_t{1} << 20;
constexpr std::uint64_t kLargestR = 32;
constexpr std::uint64_t kLargestP = 16;

bool withinLimits(const ScryptParameters& parameters) {
  // A power of two has a single bit set, which n & (n - 1) clears: 32768 & 32767 is 0, but 24 & 23
  // is 16. The test for n > 1 keeps out 0 and 1, which would pass otherwise.
  const bool powerOfTwo = parameters.n > 1 && (parameters.n & (parameters.n - 1)) == 0;
  return powerOfTwo && parameters.n <= kLargestN && parameters.r >= 1 && parameters.r <= kLargestR &&
         parameters.p >= 1 && parameters.p <= kLargestP;
}

// OpenSSL refuses to run when scrypt needs more than the limit it is given, so the limit is worked
// out from the costs, with 1 MiB to spare. The defaults give 128 * 8 * (32768 + 1) + 1048576 =
// 34604032 bytes. The costs must have passed withinLimits, which also keeps this product far below
// 64 bits.
std::optional<std::string> derive(std::string_view password, std::string_view salt,
                                  const ScryptParameters& parameters) {
  // scrypt needs 128·N·r bytes for its table plus 128·r·p for its blocks.
  const std::uint64_t memory = 128 * parameters.r * (parameters.n + parameters.p) + (1u << 20);
  std::string key(kHashBytes, '\0');
  if (EVP_PBE_scrypt(password.data(), password.size(), reinterpret_cast<const unsigned char*>(salt.data()), salt.size(),
                     parameters.n, parameters.r, parameters.p, memory, reinterpret_cast<unsigned char*>(key.data()),
                     key.size()) != 1) {
    return std::nullopt;
  }
  return key;
}

std::vector<std::string_view> fieldsOf(std::string_view text) {
  std::vector<std::string_view> fields;
  // Empty fields are kept, so the count is one more than the number of dollar signs: "a$$b" gives
  // "a", "" and "b".
  while (true) {
    const std::size_t dollar = text.find('$');
    fields.push_back(text.substr(0, dollar));
    if (dollar == std::string_view::npos) return fields;
    text.remove_prefix(dollar + 1);
  }
}

std::optional<std::uint64_t> decimalOf(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is not a digit, so "12x" is refused because the
  // end was not reached; a number too large for 64 bits is refused through error.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

}  // namespace

std::string hashPassword(std::string_view password, const ScryptParameters& parameters) {
  if (!withinLimits(parameters)) throw std::invalid_argument("The scrypt parameters are out of range.");
  const std::string salt = randomBytes(kSaltBytes);
  const std::optional<std::string> key = derive(password, salt, parameters);
  if (!key) throw std::runtime_error("The password could not be hashed.");
  return "scrypt$" + std::to_string(parameters.n) + "$" + std::to_string(parameters.r) + "$" +
         std::to_string(parameters.p) + "$" + base64urlEncode(salt) + "$" + base64urlEncode(*key);
}

bool passwordMatches(std::string_view password, std::string_view storedHash) {
  const std::vector<std::string_view> fields = fieldsOf(storedHash);
  if (fields.size() != 6 || fields[0] != "scrypt") return false;
  const std::optional<std::uint64_t> n = decimalOf(fields[1]);
  const std::optional<std::uint64_t> r = decimalOf(fields[2]);
  const std::optional<std::uint64_t> p = decimalOf(fields[3]);
  const std::optional<std::string> salt = base64urlDecode(fields[4]);
  const std::optional<std::string> expected = base64urlDecode(fields[5]);
  // The length is checked here because derive gives kHashBytes bytes; a shorter or longer stored
  // key could not match and is refused before the costly derivation.
  if (!n || !r || !p || !salt || !expected || expected->size() != kHashBytes) return false;
  const ScryptParameters parameters{*n, *r, *p};
  if (!withinLimits(parameters)) return false;
  const std::optional<std::string> key = derive(password, *salt, parameters);
  return key && equalSecrets(*key, *expected);
}

}  // namespace carvelo::service
