#pragma once

#include "core/support/openssl_handles.h"

#include <string>
#include <string_view>

namespace carvelo::service {

// PEM forms of keys: PKCS#8 "PRIVATE KEY" for the keys the service keeps,
// "PUBLIC KEY" (SubjectPublicKeyInfo) for the keys it hands out.
std::string privateKeyPem(EVP_PKEY* key);
std::string publicKeyPem(EVP_PKEY* key);

// Null when the text holds no private key (PKCS#8 or the traditional forms).
EvpPkeyPtr readPrivateKeyPem(std::string_view pem);

// The public key of a "PUBLIC KEY" block or of an X.509 "CERTIFICATE"
// block; null when the text holds neither.
EvpPkeyPtr readPublicKeyPem(std::string_view pem);

// A new RSA key pair of `bits` bits (public exponent 65537); throws when
// OpenSSL cannot make one.
EvpPkeyPtr generateRsaKey(unsigned bits);

// Whether the key is RSA with a modulus of at least `minimumBits`.
bool isRsaKey(EVP_PKEY* key, int minimumBits);

}  // namespace carvelo::service
