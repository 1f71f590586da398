/*
 * Decides whether a token names a user, first by looking up its SHA-256 among the tokens that
 * passed before, else by a full check. The full check parses the token, then tests header,
 * signature and claims in that order, so no claim is read before the signature has held. A token
 * that passes is cached under its digest, and both paths end at the disabled check. The cache
 * mutex covers the map alone and is not held during signature work, key lookups or the disabled
 * check.
 */
#include "service/identity/token_verifier.h"

#include "service/identity/crypto_digest.h"
#include "service/identity/jwt.h"

#include <algorithm>

namespace carvelo::service {
namespace {

std::optional<std::int64_t> integerMember(const Json& object, const char* name) {
  const auto found = object.find(name);
  if (found == object.end()) return std::nullopt;
  // A claim of another type, such as a string or a fraction, reads as missing.
  if (found->is_number_integer()) return found->get<std::int64_t>();
  return std::nullopt;
}

// Code points of valid UTF-8 text (the JSON reader has checked it).
std::size_t characterCount(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

TokenVerifier::TokenVerifier(TokenVerifierConfig config, std::shared_ptr<SigningKeySource> keys, UnixClock clock,
                             DisabledUserCheck disabled)
    : config_(std::move(config)), keys_(std::move(keys)), clock_(std::move(clock)), disabled_(std::move(disabled)) {}

std::optional<VerifiedIdentity> TokenVerifier::verify(std::string_view token) {
  if (token.empty() || token.size() > kMaxIdentityTokenLength) return std::nullopt;
  const std::int64_t now = clock_();
  std::string digest = sha256(token);
  std::optional<VerifiedIdentity> identity;
  {
    const std::lock_guard lock(cacheMutex_);
    const auto found = cache_.find(digest);
    if (found != cache_.end()) {
      if (isCurrent(found->second, now)) {
        // Copied out, because another thread may erase the entry once the mutex is released.
        identity = found->second;
      } else {
        // The expiry is the token's own claim, so a full check would refuse it too and is skipped.
        cache_.erase(found);
        return std::nullopt;
      }
    }
  }
  if (!identity) {
    // Two threads with the same new token may both get here; the later one just overwrites an
    // equal entry.
    identity = verifyUncached(token, now);
    if (!identity) return std::nullopt;
    remember(std::move(digest), *identity, now);
  }
  // Asked after caching and never cached itself, so disabling a user also stops tokens that passed
  // earlier.
  if (isDisabled(*identity)) return std::nullopt;
  return identity;
}

std::optional<VerifiedIdentity> TokenVerifier::verifyUncached(std::string_view token, std::int64_t now) const {
  const std::optional<CompactJws> jws = parseCompactJws(token);
  if (!jws) return std::nullopt;
  const std::string* alg = textMember(jws->header, "alg");
  const std::string* kid = textMember(jws->header, "kid");
  // A critical extension is one this verifier cannot honour.
  if (!alg || *alg != "RS256" || !kid || kid->empty() || jws->header.contains("crit")) return std::nullopt;
  const SharedKey key = keys_->find(*kid);
  if (!key || !verifyRs256(jws->signingInput, jws->signature, key.get())) return std::nullopt;

  const std::string* iss = textMember(jws->claims, "iss");
  const std::string* aud = textMember(jws->claims, "aud");
  const std::string* sub = textMember(jws->claims, "sub");
  const std::optional<std::int64_t> exp = integerMember(jws->claims, "exp");
  const std::optional<std::int64_t> iat = integerMember(jws->claims, "iat");
  if (!iss || *iss != config_.issuer || !aud || *aud != config_.audience) return std::nullopt;
  if (!sub || sub->empty() || characterCount(*sub) > 128) return std::nullopt;
  // With the default leeway and the clock at 1000, an iat of 1060 passes and 1061 is refused.
  if (!exp || !iat || *iat > now + config_.issuedAtLeewaySeconds) return std::nullopt;
  VerifiedIdentity identity{*sub, *iat, *exp};
  if (!isCurrent(identity, now)) return std::nullopt;
  return identity;
}

bool TokenVerifier::isCurrent(const VerifiedIdentity& identity, std::int64_t now) const {
  // With the default 30 seconds, a token expiring at 1000 is current at 1029 and no longer at
  // 1030. The leeway is taken from now, not added to the claim, so a huge exp cannot overflow.
  return identity.expiresAt > now - config_.expiryLeewaySeconds;
}

bool TokenVerifier::isDisabled(const VerifiedIdentity& identity) const { return disabled_ && disabled_(identity.uid); }

void TokenVerifier::remember(std::string digest, const VerifiedIdentity& identity, std::int64_t now) {
  const std::lock_guard lock(cacheMutex_);
  if (cache_.size() >= config_.cacheCapacity) {
    std::erase_if(cache_, [&](const auto& entry) { return !isCurrent(entry.second, now); });
    // When every entry is still current the whole cache goes; the cost is one full check for each
    // token seen again.
    if (cache_.size() >= config_.cacheCapacity) cache_.clear();
  }
  cache_.insert_or_assign(std::move(digest), identity);
}

}  // namespace carvelo::service
