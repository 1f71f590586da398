/*
 * Holds the Ed25519 key behind offline grants: makes or loads it, exports its halves and signs
 * with it. Both factories end in the private constructor, so a GrantKey starts out with a key of
 * the right type. Verifying stands apart and needs only raw public bytes.
 */
#include "service/grants/grant_key.h"

#include "core/support/base64url.h"
#include "service/identity/pem.h"

#include <stdexcept>

namespace carvelo::service {
namespace {

const unsigned char* bytesOf(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

}  // namespace

GrantKey GrantKey::generate(std::string kid) {
  EvpPkeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  if (!key) throw std::runtime_error("The grant signing key could not be made.");
  return GrantKey(shareKey(std::move(key)), std::move(kid));
}

// Unreadable text and a readable key of another type both give nothing, whereas a failed
// generation throws.
std::optional<GrantKey> GrantKey::fromPrivateKeyPem(std::string_view pem, std::string kid) {
  EvpPkeyPtr key = readPrivateKeyPem(pem);
  if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) return std::nullopt;
  return GrantKey(shareKey(std::move(key)), std::move(kid));
}

// The namespace is spelled out because the plain name would find this member, which takes no
// argument, and hide the free function.
std::string GrantKey::privateKeyPem() const { return service::privateKeyPem(key_.get()); }

std::string GrantKey::publicKeyPem() const { return service::publicKeyPem(key_.get()); }

std::string GrantKey::publicKeyBytes() const {
  std::string bytes(32, '\0');
  std::size_t length = bytes.size();
  // The length goes in as the buffer's size and comes out as the bytes written; anything but 32 is
  // refused.
  if (EVP_PKEY_get_raw_public_key(key_.get(), reinterpret_cast<unsigned char*>(bytes.data()), &length) != 1 ||
      length != bytes.size()) {
    throw std::runtime_error("The grant public key could not be read.");
  }
  return bytes;
}

// 32 bytes are 256 bits, which at 6 bits a character take 43 characters.
std::string GrantKey::publicKeyText() const { return base64urlEncode(publicKeyBytes()); }

std::string GrantKey::sign(std::string_view message) const {
  EvpMdCtxPtr context(EVP_MD_CTX_new());
  std::string signature(64, '\0');
  std::size_t length = signature.size();
  // Ed25519 signs the message itself: no digest is named.
  if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
      EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length, bytesOf(message),
                     message.size()) != 1 ||
      length != signature.size()) {
    throw std::runtime_error("The grant could not be signed.");
  }
  return signature;
}

bool verifyEd25519(std::string_view publicKeyBytes, std::string_view message, std::string_view signature) {
  // The sizes are checked first because OpenSSL is told to read 32 bytes and would run past a
  // shorter view.
  if (publicKeyBytes.size() != 32 || signature.size() != 64) return false;
  EvpPkeyPtr key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytesOf(publicKeyBytes), 32));
  EvpMdCtxPtr context(EVP_MD_CTX_new());
  // Only a result of 1 means a match: a mismatch gives 0 and an error may give a negative value,
  // which would count as true if not compared.
  return key && context && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
         EVP_DigestVerify(context.get(), bytesOf(signature), signature.size(), bytesOf(message), message.size()) == 1;
}

}  // namespace carvelo::service
