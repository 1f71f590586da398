#pragma once

#include "core/support/openssl_handles.h"

#include <optional>
#include <string>
#include <string_view>

namespace carvelo::service {

// The key id devices pin when no other is configured.
inline constexpr std::string_view kDefaultGrantKeyId = "carvelo-prod-1";

// The Ed25519 key that signs offline grants, under the key id devices pin.
// Kept on disk as a PKCS#8 PEM; devices hold the 32 raw public key bytes.
class GrantKey {
 public:
  // A new key pair; throws when OpenSSL cannot make one.
  static GrantKey generate(std::string kid = std::string(kDefaultGrantKeyId));
  // Nothing unless the text holds an Ed25519 private key.
  static std::optional<GrantKey> fromPrivateKeyPem(std::string_view pem,
                                                   std::string kid = std::string(kDefaultGrantKeyId));

  const std::string& kid() const { return kid_; }
  std::string privateKeyPem() const;
  std::string publicKeyPem() const;
  // The 32 bytes a device pins.
  std::string publicKeyBytes() const;
  // The same in base64url without padding (43 characters), as a device build takes them.
  std::string publicKeyText() const;
  // The 64-byte signature over `message`; throws when OpenSSL fails.
  std::string sign(std::string_view message) const;

 private:
  GrantKey(SharedKey key, std::string kid) : key_(std::move(key)), kid_(std::move(kid)) {}

  SharedKey key_;
  std::string kid_;
};

// Whether `signature` is an Ed25519 signature of `message` by the 32-byte public key.
bool verifyEd25519(std::string_view publicKeyBytes, std::string_view message, std::string_view signature);

}  // namespace carvelo::service
