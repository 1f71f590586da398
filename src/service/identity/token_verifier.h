#pragma once

#include "service/identity/signing_key_source.h"
#include "service/identity/unix_clock.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace carvelo::service {

// Who a verified identity token names, and its time claims.
struct VerifiedIdentity {
  std::string uid;
  std::int64_t issuedAt = 0;
  std::int64_t expiresAt = 0;
};

struct TokenVerifierConfig {
  std::string issuer;    // `iss` must equal it
  std::string audience;  // `aud` must equal it (the identity project id)
  // Clock skew allowed between the identity service and this one.
  std::int64_t expiryLeewaySeconds = 30;
  std::int64_t issuedAtLeewaySeconds = 60;
  // Verified tokens kept; past it the expired ones go, then all.
  std::size_t cacheCapacity = 10000;
};

// Longer tokens are refused before any decoding (the device's own bound).
inline constexpr std::size_t kMaxIdentityTokenLength = 32768;

// Whether the identity service has disabled a user since its tokens were
// issued; such tokens are refused until they expire.
using DisabledUserCheck = std::function<bool(std::string_view uid)>;

// Verifies the identity tokens that requests carry as bearer tokens: RS256
// JWTs (every other alg refused, "none" and HS256 included) signed by a key
// the key source knows, for the configured issuer and audience, naming a
// user id of 1 to 128 characters, unexpired and not issued in the future.
// A token that passed is kept, by its SHA-256, until it expires, so a warm
// request costs one hash; a disabled user is checked on every call.
// Safe to call from several threads.
class TokenVerifier {
 public:
  TokenVerifier(TokenVerifierConfig config, std::shared_ptr<SigningKeySource> keys, UnixClock clock,
                DisabledUserCheck disabled = {});

  // Nothing for every kind of refusal: callers answer them all alike.
  std::optional<VerifiedIdentity> verify(std::string_view token);

 private:
  std::optional<VerifiedIdentity> verifyUncached(std::string_view token, std::int64_t now) const;
  bool isCurrent(const VerifiedIdentity& identity, std::int64_t now) const;
  bool isDisabled(const VerifiedIdentity& identity) const;
  void remember(std::string digest, const VerifiedIdentity& identity, std::int64_t now);

  TokenVerifierConfig config_;
  std::shared_ptr<SigningKeySource> keys_;
  UnixClock clock_;
  DisabledUserCheck disabled_;
  std::mutex cacheMutex_;
  std::unordered_map<std::string, VerifiedIdentity> cache_;
};

}  // namespace carvelo::service
