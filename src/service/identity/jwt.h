#pragma once

#include "core/support/openssl_handles.h"

#include "core/support/json.h"

#include <optional>
#include <string>
#include <string_view>

namespace carvelo::service {

// A compact JWS split into its parts: header and claims decoded as JSON
// objects, the text they were signed as, and the raw signature bytes.
struct CompactJws {
  Json header;
  Json claims;
  std::string signingInput;
  std::string signature;
};

// Nothing unless the token is three base64url segments whose first two are
// JSON objects (repeated members refused, so no check can be fooled by a
// second `alg` or `sub`).
std::optional<CompactJws> parseCompactJws(std::string_view token);

// RSASSA-PKCS1-v1_5 with SHA-256 over the signing input.
std::string signRs256(std::string_view signingInput, EVP_PKEY* key);
bool verifyRs256(std::string_view signingInput, std::string_view signature, EVP_PKEY* key);

// header.claims.signature, signed with RS256 by `key`.
std::string encodeRs256Jwt(const Json& header, const Json& claims, EVP_PKEY* key);

}  // namespace carvelo::service
