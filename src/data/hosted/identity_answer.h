#pragma once

#include "core/support/json.h"
#include "data/auth/auth_failure.h"
#include "data/auth/auth_identity.h"
#include "data/hosted/firebase_auth_config.h"

#include <QByteArrayView>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace carvelo {

enum class IdentityAnswerKind { signIn, refresh };

struct IdentityAnswer {
  QString idToken;
  QString refreshToken;
  AuthIdentity identity;
};

// Accepts an answer of the identity service (the JSON object of a 200):
// token, user and lifetime bounds, the identity token's header and claims
// (its signature is the service's to check), a refresh that would switch
// from `heldUid` to another user. AuthException(invalidResponse) for any
// answer that does not pass.
IdentityAnswer acceptIdentityAnswer(const Json& answer, IdentityAnswerKind kind, const FirebaseAuthConfig& config,
                                    Instant now, const std::optional<QString>& heldUid);

// The failure a refused request stands for: 429 is throttled, 500 and above
// unavailable, anything else by the exact error message of its body.
AuthFailure authFailureOfRefusal(int status, QByteArrayView body);

}  // namespace carvelo
