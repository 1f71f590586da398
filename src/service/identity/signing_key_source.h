#pragma once

#include "core/support/openssl_handles.h"
#include "service/identity/key_set.h"

#include <mutex>
#include <string_view>

namespace carvelo::service {

// Where the token verifier finds the public key a token names.
class SigningKeySource {
 public:
  virtual ~SigningKeySource() = default;
  // Null when no key has this id.
  virtual SharedKey find(std::string_view kid) = 0;
};

// A key set the owner replaces while the service runs (a key file reread,
// a configured key added).
class KeySetSource : public SigningKeySource {
 public:
  explicit KeySetSource(KeySet keys = {}) : keys_(std::move(keys)) {}
  void replace(KeySet keys);
  SharedKey find(std::string_view kid) override;

 private:
  std::mutex mutex_;
  KeySet keys_;
};

}  // namespace carvelo::service
