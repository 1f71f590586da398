#pragma once

#include "core/support/openssl_handles.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace carvelo::service {

// Public keys that verify identity tokens, by key id.
class KeySet {
 public:
  void add(std::string kid, SharedKey key);
  // Null when no key has this id.
  SharedKey find(std::string_view kid) const;
  std::size_t size() const { return keys_.size(); }

 private:
  std::map<std::string, SharedKey, std::less<>> keys_;
};

// RSA keys shorter than this are never trusted.
inline constexpr int kMinimumRsaBits = 2048;

// The keys of a published key document in either form an identity service
// uses: a JWKS document ({"keys":[{"kty":"RSA","kid","n","e",...}]}) or an
// object from key id to a PEM certificate (or public key). Entries that are
// not RSA signing keys of kMinimumRsaBits or more are left out; nothing when
// the text is neither form.
std::optional<KeySet> parseKeyDocument(std::string_view text);

}  // namespace carvelo::service
