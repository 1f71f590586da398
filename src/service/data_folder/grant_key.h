#pragma once

#include "service/identity/openssl_handles.h"

#include <string>

namespace carvelo::service {

// A new Ed25519 key pair for signing offline grants; throws when OpenSSL
// cannot make one.
EvpPkeyPtr generateGrantKey();

// The 32 bytes of an Ed25519 public key as base64url without padding (43
// characters), the form devices pin.
std::string grantPublicKeyText(EVP_PKEY* key);

}  // namespace carvelo::service
