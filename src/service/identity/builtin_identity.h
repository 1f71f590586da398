#pragma once

#include "core/support/openssl_handles.h"
#include "service/identity/identity_store.h"
#include "service/identity/password_hash.h"
#include "service/identity/sign_in_throttle.h"
#include "service/identity/signing_key_source.h"
#include "service/identity/token_verifier.h"
#include "service/identity/unix_clock.h"

#include "core/support/json.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace carvelo::service {

struct BuiltinIdentityConfig {
  std::string projectId;   // the tokens' `aud`
  std::string issuerHost;  // `iss` is "https://" + issuerHost + "/" + projectId
  std::string webApiKey;   // the `key` every sign-in, reset and refresh must carry
  std::int64_t tokenLifetimeSeconds = 3600;
  std::int64_t refreshTokenLifetimeSeconds = 90 * 86400;
  SignInThrottleLimits signInThrottle;
  ScryptParameters passwordCost;
};

// Why the built-in identity refused a request; each has one message on the
// wire (see identity_routes.h).
enum class IdentityRefusal {
  invalidEmail,
  // An unknown address and a wrong password alike, so that neither the answer
  // nor its time tells whether an account exists.
  invalidCredentials,
  userDisabled,
  invalidRefreshToken,
};

// A sign-in refused unheard while its address, or its address and account,
// failed too often lately; the client may try again after this long.
struct SignInHeldBack {
  std::int64_t retryAfterSeconds = 0;
};

// What a sign-in or a refresh hands out.
struct IssuedTokens {
  std::string idToken;
  std::string refreshToken;
  std::string uid;
  std::int64_t expiresIn = 0;  // seconds
};

using IdentityOutcome = std::variant<IssuedTokens, IdentityRefusal, SignInHeldBack>;

// Why an account could not be added.
enum class NewUserRefusal {
  invalidEmail,
  emptyPassword,
  emailTaken,
};

// One line for the service's log.
using IdentityLog = std::function<void(std::string_view line)>;

// The service's own identity provider for self-hosting and tests: accounts
// with scrypt password hashes, RS256 identity tokens of the form the device
// accepts from its identity service, and rotating refresh tokens that are
// kept only as SHA-256 digests. Safe to call from several threads.
class BuiltinIdentity {
 public:
  BuiltinIdentity(BuiltinIdentityConfig config, std::shared_ptr<IdentityStore> store, UnixClock clock,
                  IdentityLog log = {});

  // Takes the signing key kept from an earlier start (PKCS#8 PEM), or makes
  // a new 2048-bit RSA key when none is given; throws for a PEM that holds
  // no RSA key of that size.
  void init(std::optional<std::string_view> signingKeyPem = std::nullopt);
  // The key new tokens are signed with, for the caller to keep.
  std::string signingKeyPem() const;
  // New tokens are signed with this key from now on; tokens signed with the
  // earlier keys keep verifying until they expire.
  void addSigningKey(std::string_view pem);

  const BuiltinIdentityConfig& config() const { return config_; }
  std::string issuer() const;
  // The verifier settings and inputs that accept exactly this identity's tokens.
  TokenVerifierConfig verifierConfig() const;
  std::shared_ptr<SigningKeySource> keySource() const { return publicKeys_; }
  bool isDisabled(std::string_view uid) const;
  // The public keys as a JWKS document.
  Json keysDocument() const;

  // A new account's uid (28 base64url characters).
  std::variant<std::string, NewUserRefusal> addUser(std::string_view email, std::string_view password);
  bool setUserDisabled(std::string_view uid, bool disabled);

  // `clientAddress` is where the attempt came from, as the connection saw it;
  // failures are throttled per address and per address and account.
  IdentityOutcome signIn(std::string_view email, std::string_view password, std::string_view clientAddress);
  IdentityOutcome refresh(std::string_view refreshToken);
  // Answers nothing about whether the account exists; the request is logged
  // for the operator, who sends the mail (no mail is sent here).
  std::optional<IdentityRefusal> requestPasswordReset(std::string_view email);

 private:
  struct SigningKey {
    std::string kid;
    SharedKey key;
  };

  IssuedTokens issue(const std::string& uid, std::string refreshToken, std::int64_t now) const;
  // A hash of the configured cost that no password matches, checked for an
  // unknown address in the time a real one takes; made at first use.
  const std::string& unknownUserHash() const;
  SigningKey currentKey() const;
  void publish();

  BuiltinIdentityConfig config_;
  std::shared_ptr<IdentityStore> store_;
  UnixClock clock_;
  IdentityLog log_;
  SignInThrottle throttle_;
  mutable std::once_flag unknownUserHashMade_;
  mutable std::string unknownUserHash_;
  mutable std::mutex keysMutex_;
  std::vector<SigningKey> signingKeys_;  // the last one signs
  std::shared_ptr<KeySetSource> publicKeys_;
};

// The address lower-cased, or nothing when it cannot be an e-mail address.
std::optional<std::string> normalizedEmail(std::string_view email);

}  // namespace carvelo::service
