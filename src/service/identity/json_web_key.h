#pragma once

#include "core/support/openssl_handles.h"

#include "core/support/json.h"

#include <string>
#include <string_view>

namespace carvelo::service {

// The public half of an RSA key as a JSON Web Key: modulus `n` and exponent
// `e`, each the base64url text of its big-endian bytes without leading zeros.
struct RsaPublicNumbers {
  std::string n;
  std::string e;
};

RsaPublicNumbers rsaPublicNumbersOf(EVP_PKEY* key);

// Null when either text is not base64url or OpenSSL refuses the numbers.
EvpPkeyPtr rsaKeyFromNumbers(std::string_view n, std::string_view e);

// {"kty":"RSA","use":"sig","alg":"RS256","kid","n","e"}: one entry of a
// JWKS document's `keys`.
Json signingJsonWebKey(EVP_PKEY* key, std::string_view kid);

// The RFC 7638 thumbprint of the key (SHA-256 over its required members in
// their canonical order), base64url: a key id that names the key itself.
std::string jsonWebKeyThumbprint(EVP_PKEY* key);

}  // namespace carvelo::service
