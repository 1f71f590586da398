/*
 * Signs users in against stored password hashes and hands out a signed identity token with a
 * refresh token. Both signIn and refresh store the new refresh token's digest first and then let
 * issue sign the claims, so a token reaches the client only once the store has it. Signing keys
 * are held in a list under a mutex: the last one signs, while all of them are published for
 * verification. A key must be in place, through init or addSigningKey, before tokens can be
 * issued.
 */
#include "service/identity/builtin_identity.h"

#include "core/support/base64url.h"
#include "service/identity/crypto_digest.h"
#include "service/identity/json_web_key.h"
#include "service/identity/jwt.h"
#include "service/identity/key_set.h"
#include "service/identity/pem.h"

#include <algorithm>
#include <stdexcept>

namespace carvelo::service {
namespace {

constexpr std::size_t kRefreshTokenBytes = 32;
constexpr std::size_t kUidBytes = 21;  // 28 base64url characters
constexpr std::size_t kLongestEmail = 254;

// Hashes the token's encoded text, not the bytes it decodes to; signIn and refresh must agree on
// this, or no stored token would be found.
std::string refreshTokenHash(std::string_view token) { return hexOf(sha256(token)); }

// A new refresh token: what the client gets and what the store keeps.
struct RefreshSecret {
  std::string token;
  std::string hash;
};

RefreshSecret newRefreshSecret() {
  std::string token = base64urlEncode(randomBytes(kRefreshTokenBytes));
  std::string hash = refreshTokenHash(token);
  return {std::move(token), std::move(hash)};
}

}  // namespace

std::optional<std::string> normalizedEmail(std::string_view email) {
  const std::size_t at = email.find('@');
  if (email.size() < 3 || email.size() > kLongestEmail || at == 0 || at == std::string_view::npos ||
      at + 1 == email.size() || email.find('@', at + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  std::string normalized;
  normalized.reserve(email.size());
  for (const char c : email) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F) return std::nullopt;
    normalized += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return normalized;
}

// The throttle is built from the members config_ and clock_, as the parameters have been moved
// from by then; this relies on both being declared before throttle_.
BuiltinIdentity::BuiltinIdentity(BuiltinIdentityConfig config, std::shared_ptr<IdentityStore> store, UnixClock clock,
                                 IdentityLog log)
    : config_(std::move(config)),
      store_(std::move(store)),
      clock_(std::move(clock)),
      log_(std::move(log)),
      throttle_(config_.signInThrottle, clock_),
      publicKeys_(std::make_shared<KeySetSource>()) {
  // The device refuses a lifetime of 60 s or less and one above an hour.
  if (config_.tokenLifetimeSeconds <= 60 || config_.tokenLifetimeSeconds > 3600) {
    throw std::invalid_argument("The identity token lifetime must lie between 61 and 3600 seconds.");
  }
}

void BuiltinIdentity::init(std::optional<std::string_view> signingKeyPem) {
  if (signingKeyPem) {
    addSigningKey(*signingKeyPem);
    return;
  }
  EvpPkeyPtr key = generateRsaKey(kMinimumRsaBits);
  addSigningKey(privateKeyPem(key.get()));
}

// The key is parsed and checked before the lock is taken, so a bad PEM throws and leaves the held
// keys as they were.
void BuiltinIdentity::addSigningKey(std::string_view pem) {
  EvpPkeyPtr key = readPrivateKeyPem(pem);
  if (!isRsaKey(key.get(), kMinimumRsaBits))
    throw std::invalid_argument("The identity key is not an RSA key of 2048 bits or more.");
  std::string kid = jsonWebKeyThumbprint(key.get());
  const std::lock_guard lock(keysMutex_);
  // Adding a key already held moves it to the end, which makes it the signer again without listing
  // it twice.
  std::erase_if(signingKeys_, [&](const SigningKey& held) { return held.kid == kid; });
  signingKeys_.push_back({std::move(kid), shareKey(std::move(key))});
  publish();
}

// The caller holds keysMutex_, and locking it again here would deadlock. The whole set is rebuilt
// and replaces the published one.
void BuiltinIdentity::publish() {
  KeySet keys;
  for (const SigningKey& held : signingKeys_) keys.add(held.kid, held.key);
  publicKeys_->replace(std::move(keys));
}

// Returns a copy, so the slow signing runs outside the lock and a concurrent addSigningKey cannot
// move the entry away from under it.
BuiltinIdentity::SigningKey BuiltinIdentity::currentKey() const {
  const std::lock_guard lock(keysMutex_);
  if (signingKeys_.empty()) throw std::logic_error("The built-in identity has no signing key; call init first.");
  return signingKeys_.back();
}

std::string BuiltinIdentity::signingKeyPem() const { return privateKeyPem(currentKey().key.get()); }

std::string BuiltinIdentity::issuer() const { return "https://" + config_.issuerHost + "/" + config_.projectId; }

TokenVerifierConfig BuiltinIdentity::verifierConfig() const {
  TokenVerifierConfig verifier;
  verifier.issuer = issuer();
  verifier.audience = config_.projectId;
  return verifier;
}

// An unknown uid counts as not disabled.
bool BuiltinIdentity::isDisabled(std::string_view uid) const {
  const std::optional<IdentityUser> user = store_->userByUid(uid);
  return user && user->disabled;
}

// Lists earlier keys as well as the current one, since tokens they signed may still be in use.
Json BuiltinIdentity::keysDocument() const {
  Json keys = Json::array();
  const std::lock_guard lock(keysMutex_);
  for (const SigningKey& held : signingKeys_) keys.push_back(signingJsonWebKey(held.key.get(), held.kid));
  Json document = Json::object();
  document["keys"] = std::move(keys);
  return document;
}

std::variant<std::string, NewUserRefusal> BuiltinIdentity::addUser(std::string_view email, std::string_view password) {
  std::optional<std::string> address = normalizedEmail(email);
  if (!address) return NewUserRefusal::invalidEmail;
  if (password.empty()) return NewUserRefusal::emptyPassword;
  IdentityUser user{base64urlEncode(randomBytes(kUidBytes)), std::move(*address),
                    hashPassword(password, config_.passwordCost), false};
  // The insert itself tells whether the address is taken; there is no lookup before it, so a taken
  // address still costs a password hash.
  if (!store_->insertUser(user)) return NewUserRefusal::emailTaken;
  return user.uid;
}

bool BuiltinIdentity::setUserDisabled(std::string_view uid, bool disabled) {
  return store_->setUserDisabled(uid, disabled);
}

IdentityOutcome BuiltinIdentity::signIn(std::string_view email, std::string_view password,
                                        std::string_view clientAddress) {
  const std::optional<std::string> address = normalizedEmail(email);
  if (!address) return IdentityRefusal::invalidEmail;
  // Comes before the lookup and the password hash, so an attempt that is held back costs neither.
  if (const std::int64_t wait = throttle_.heldBackSeconds(clientAddress, *address); wait > 0) {
    return SignInHeldBack{wait};
  }
  const std::optional<IdentityUser> user = store_->userByEmail(*address);
  // The hash is checked even without a user, to spend the same work; the test of user below still
  // refuses whatever the comparison says.
  const bool matches = passwordMatches(password, user ? user->passwordHash : unknownUserHash());
  if (!user || !matches) {
    throttle_.recordFailure(clientAddress, *address);
    return IdentityRefusal::invalidCredentials;
  }
  // Told only after the right password, so a disabled account looks like any other to someone who
  // does not know it. Neither a failure nor a success is recorded.
  if (user->disabled) return IdentityRefusal::userDisabled;
  throttle_.recordSuccess(clientAddress, *address);
  const std::int64_t now = clock_();
  RefreshSecret secret = newRefreshSecret();
  // The first token's hash also names the family that its successors inherit. If A is stored with
  // family hash(A) and refreshed to B, B has its own hash but still family hash(A), so revoking
  // that family reaches both.
  store_->insertRefreshToken({secret.hash, user->uid, now + config_.refreshTokenLifetimeSeconds, secret.hash});
  return issue(user->uid, std::move(secret.token), now);
}

const std::string& BuiltinIdentity::unknownUserHash() const {
  // Threads arriving together wait for one hash to be made; if making it throws, the next call
  // tries again.
  std::call_once(unknownUserHashMade_,
                 [this] { unknownUserHash_ = hashPassword(base64urlEncode(randomBytes(32)), config_.passwordCost); });
  return unknownUserHash_;
}

IdentityOutcome BuiltinIdentity::refresh(std::string_view refreshToken) {
  const std::optional<std::string> bytes = base64urlDecode(refreshToken);
  // Text that does not decode to 32 bytes cannot be a token made here and is refused without
  // asking the store.
  if (!bytes || bytes->size() != kRefreshTokenBytes) return IdentityRefusal::invalidRefreshToken;
  const std::string hash = refreshTokenHash(refreshToken);
  const std::int64_t now = clock_();
  const std::optional<RefreshTokenRecord> record = store_->refreshToken(hash);
  if (!record) return IdentityRefusal::invalidRefreshToken;
  // A token is already expired in the second it names. This is tested before spent, so an expired
  // token that was rotated long ago is just deleted and does not revoke its family.
  if (record->expiresAt <= now) {
    store_->deleteRefreshToken(hash);
    return IdentityRefusal::invalidRefreshToken;
  }
  if (record->spent) {
    // Whoever refreshed first, a thief or the owner, holds a token of this sign-in: none of them stays.
    store_->revokeRefreshTokenFamily(record->family);
    if (log_) {
      log_("a rotated refresh token was presented again: every token of its sign-in is revoked, user " + record->uid);
    }
    return IdentityRefusal::invalidRefreshToken;
  }
  const std::optional<IdentityUser> user = store_->userByUid(record->uid);
  if (!user) return IdentityRefusal::invalidRefreshToken;
  // Returns before the token is replaced, so the same token works again if the user is enabled
  // before it expires.
  if (user->disabled) return IdentityRefusal::userDisabled;
  RefreshSecret secret = newRefreshSecret();
  // The record was read in a separate call, so another refresh may have used the token since; a
  // false result hands out nothing. Each successor gets a full lifetime from now, so a sign-in
  // that is refreshed in time has no fixed end.
  if (!store_->replaceRefreshToken(
          hash, {secret.hash, user->uid, now + config_.refreshTokenLifetimeSeconds, record->family}, now)) {
    return IdentityRefusal::invalidRefreshToken;
  }
  return issue(user->uid, std::move(secret.token), now);
}

std::optional<IdentityRefusal> BuiltinIdentity::requestPasswordReset(std::string_view email) {
  const std::optional<std::string> address = normalizedEmail(email);
  if (!address) return IdentityRefusal::invalidEmail;
  const std::optional<IdentityUser> user = store_->userByEmail(*address);
  // The log names the user by uid and leaves out the address that was typed in.
  if (log_) {
    log_(user ? "password reset requested for user " + user->uid
              : std::string("password reset requested for an address without an account"));
  }
  return std::nullopt;
}

// Expects the refresh token to be stored already and only passes it through. iat and exp come from
// the caller's now: 1000 with a lifetime of 3600 gives an exp of 4600.
IssuedTokens BuiltinIdentity::issue(const std::string& uid, std::string refreshToken, std::int64_t now) const {
  // One copy serves both the header's kid and the signature, so they belong together even if a new
  // key is added meanwhile.
  const SigningKey signer = currentKey();
  Json header = Json::object();
  header["alg"] = "RS256";
  header["kid"] = signer.kid;
  header["typ"] = "JWT";
  Json claims = Json::object();
  claims["iss"] = issuer();
  claims["aud"] = config_.projectId;
  claims["sub"] = uid;
  claims["iat"] = now;
  claims["exp"] = now + config_.tokenLifetimeSeconds;
  return {encodeRs256Jwt(header, claims, signer.key.get()), std::move(refreshToken), uid, config_.tokenLifetimeSeconds};
}

}  // namespace carvelo::service
