/*
 * Makes Ed25519 key pairs and writes their public half as base64url of the raw bytes, without any
 * PEM or DER wrapping.
 */
#include "service/data_folder/grant_key.h"

#include "service/identity/base64url.h"

#include <stdexcept>

namespace carvelo::service {

EvpPkeyPtr generateGrantKey() {
  EvpPkeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  if (!key) throw std::runtime_error("An Ed25519 key could not be made.");
  return key;
}

std::string grantPublicKeyText(EVP_PKEY* key) {
  std::string raw(32, '\0');
  // Goes in as the room available and comes back as the bytes written, hence the second check
  // against 32.
  std::size_t length = raw.size();
  if (!EVP_PKEY_is_a(key, "ED25519") ||
      EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(raw.data()), &length) != 1 || length != 32) {
    throw std::invalid_argument("The grant key is not an Ed25519 key.");
  }
  return base64urlEncode(raw);
}

}  // namespace carvelo::service
