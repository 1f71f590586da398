#pragma once

#include "service/http/http_message.h"
#include "service/identity/builtin_identity.h"

#include "core/support/json.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace carvelo::service {

// The status and JSON body of one answer of the built-in identity's routes.
// They speak the identity service's REST dialect that the device's client
// reads: refusals are 400 {"error":{"message":"<MESSAGE>"}} (429 with
// Retry-After when throttled), and every answer stays under 65,536 bytes.
struct IdentityAnswer {
  int status = 200;
  Json body;
  std::optional<std::int64_t> retryAfterSeconds;  // sent as Retry-After
};

// A refusal the server makes on an identity route before or around the route
// itself (the database away, every worker busy, a body too large), in the
// same dialect: its code in capitals as the message ("bodyTooLarge" is
// "BODY_TOO_LARGE"), its status and Retry-After kept.
IdentityAnswer identityRefusalAnswer(const HttpRefusal& refusal);

// `query` is the request target's query without the "?", `body` the
// request body as received, `clientAddress` the connection's peer.

// POST /v1/accounts:signInWithPassword?key= with {"email","password","returnSecureToken"}.
IdentityAnswer signInWithPasswordRoute(BuiltinIdentity& identity, std::string_view clientAddress,
                                       std::string_view query, std::string_view body);
// POST /v1/accounts:sendOobCode?key= with {"requestType":"PASSWORD_RESET","email"}.
IdentityAnswer sendOobCodeRoute(BuiltinIdentity& identity, std::string_view query, std::string_view body);
// POST /v1/token?key= with the form grant_type=refresh_token&refresh_token=….
IdentityAnswer tokenRoute(BuiltinIdentity& identity, std::string_view query, std::string_view body);
// GET /v1/keys: the public keys as a JWKS document.
IdentityAnswer keysRoute(const BuiltinIdentity& identity);

}  // namespace carvelo::service
