#pragma once

#include "core/support/base64url.h"
#include "core/support/openssl_handles.h"
#include "service/identity/json_web_key.h"
#include "service/identity/jwt.h"
#include "service/identity/pem.h"

#include "core/support/json.h"

#include <initializer_list>
#include <string>
#include <utility>

namespace carvelo::service::testing {

// RSA keys are slow to make, so each test program makes its few once.
inline EVP_PKEY* testRsaKey(int which) {
  static const SharedKey keys[] = {shareKey(generateRsaKey(2048)), shareKey(generateRsaKey(2048))};
  return keys[which].get();
}

// A token of exactly these header and claims texts signed with RS256 by
// `key`, or with an empty signature without one.
inline std::string signedText(const std::string& header, const std::string& claims, EVP_PKEY* key) {
  const std::string input = base64urlEncode(header) + "." + base64urlEncode(claims);
  return input + "." + (key ? base64urlEncode(signRs256(input, key)) : std::string());
}

inline std::string signedToken(const Json& header, const Json& claims, EVP_PKEY* key) {
  return signedText(header.dump(), claims.dump(), key);
}

// A JWKS document of these keys by kid.
inline std::string jwksOf(std::initializer_list<std::pair<const char*, EVP_PKEY*>> entries) {
  Json keys = Json::array();
  for (const auto& [kid, key] : entries) keys.push_back(signingJsonWebKey(key, kid));
  return Json{{"keys", keys}}.dump();
}

}  // namespace carvelo::service::testing
