/*
 * Turns requests to the built-in identity into calls on BuiltinIdentity, and their outcomes into a
 * status with a JSON body. The three POST routes keep one order: the API key in the query is
 * checked first, then the body is parsed, then its members are checked one by one, and only then
 * is the identity asked to act, so the first failed check decides the message. Refusals are built
 * by identityError, directly or through the helpers around it. Nothing here keeps state between
 * requests.
 */
#include "service/identity/identity_routes.h"

#include "service/http/form_encoding.h"
#include "service/http/request_reader.h"
#include "service/identity/crypto_digest.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

namespace carvelo::service {
namespace {

IdentityAnswer identityError(std::string_view message, int status = 400) {
  Json error = Json::object();
  error["message"] = std::string(message);
  Json body = Json::object();
  body["error"] = std::move(error);
  return {status, std::move(body)};
}

// The switch has no default, so a compiler can warn when a new enumerator is left out; the return
// after it answers for a value that matches no case.
IdentityAnswer refusalOf(IdentityRefusal reason) {
  switch (reason) {
    case IdentityRefusal::invalidEmail:
      return identityError("INVALID_EMAIL");
    case IdentityRefusal::invalidCredentials:
      return identityError("INVALID_LOGIN_CREDENTIALS");
    case IdentityRefusal::userDisabled:
      return identityError("USER_DISABLED");
    case IdentityRefusal::invalidRefreshToken:
      return identityError("INVALID_REFRESH_TOKEN");
  }
  return identityError("INVALID_REQUEST");
}

IdentityAnswer heldBackAnswer(const SignInHeldBack& held) {
  IdentityAnswer answer = identityError("TOO_MANY_ATTEMPTS_TRY_LATER", 429);
  // A wait of 0 seconds or less is sent as 1, so the client is not told to retry at once.
  answer.retryAfterSeconds = std::max<std::int64_t>(held.retryAfterSeconds, 1);
  return answer;
}

// The request's `key` must be the configured web API key.
bool keyAccepted(const BuiltinIdentity& identity, std::string_view query) {
  const std::optional<FormFields> fields = parseFormEncoding(query);
  if (!fields) return false;
  const std::optional<std::string_view> key = formValue(*fields, "key");
  // An empty configured key accepts no request, not even one that sends an empty `key`.
  return key && !identity.config().webApiKey.empty() && equalSecrets(*key, identity.config().webApiKey);
}

// Narrows requestJson to objects, so the routes can look up members without testing the type
// again; an array or a bare string counts as no body.
std::optional<Json> objectBody(std::string_view body) {
  std::optional<Json> value = requestJson(body);
  if (value && value->is_object()) return value;
  return std::nullopt;
}

}  // namespace

IdentityAnswer identityRefusalAnswer(const HttpRefusal& refused) {
  std::string message;
  for (const char c : refused.code()) {
    // A capital marks the start of a word and gets an underscore before it, except at the very
    // start, where message is still empty. Digits and other characters pass through unchanged.
    if (c >= 'A' && c <= 'Z' && !message.empty()) message += '_';
    message += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  IdentityAnswer answer = identityError(message, refused.status());
  answer.retryAfterSeconds = refused.retryAfterSeconds();
  return answer;
}

IdentityAnswer signInWithPasswordRoute(BuiltinIdentity& identity, std::string_view clientAddress,
                                       std::string_view query, std::string_view body) {
  if (!keyAccepted(identity, query)) return identityError("API_KEY_INVALID");
  const std::optional<Json> request = objectBody(body);
  if (!request) return identityError("INVALID_REQUEST");
  const std::string* email = textMember(*request, "email");
  const std::string* password = textMember(*request, "password");
  if (!email) return identityError("INVALID_EMAIL");
  // An empty password is answered like a missing one and does not reach signIn.
  if (!password || password->empty()) return identityError("MISSING_PASSWORD");
  IdentityOutcome outcome = identity.signIn(*email, *password, clientAddress);
  if (const auto* reason = std::get_if<IdentityRefusal>(&outcome)) return refusalOf(*reason);
  if (const auto* held = std::get_if<SignInHeldBack>(&outcome)) return heldBackAnswer(*held);
  // std::get throws for any other alternative, so the refusal and the held-back outcome must have
  // been returned before this line. The reference is not const because the token texts are moved
  // out below.
  auto& tokens = std::get<IssuedTokens>(outcome);
  Json answer = Json::object();
  answer["localId"] = tokens.uid;
  answer["idToken"] = std::move(tokens.idToken);
  answer["refreshToken"] = std::move(tokens.refreshToken);
  // Sent as text, so a lifetime of 3600 goes out as "3600" in quotes.
  answer["expiresIn"] = std::to_string(tokens.expiresIn);
  answer["registered"] = true;
  return {200, std::move(answer)};
}

IdentityAnswer sendOobCodeRoute(BuiltinIdentity& identity, std::string_view query, std::string_view body) {
  if (!keyAccepted(identity, query)) return identityError("API_KEY_INVALID");
  const std::optional<Json> request = objectBody(body);
  if (!request) return identityError("INVALID_REQUEST");
  const std::string* type = textMember(*request, "requestType");
  // A password reset is the one request type this route serves; a missing type gets the same
  // message as an unknown one.
  if (!type || *type != "PASSWORD_RESET") return identityError("INVALID_REQ_TYPE");
  const std::string* email = textMember(*request, "email");
  if (!email) return identityError("INVALID_EMAIL");
  // An empty optional means that nothing was refused; the answer then repeats the address just as
  // the client sent it.
  if (const std::optional<IdentityRefusal> reason = identity.requestPasswordReset(*email)) return refusalOf(*reason);
  Json answer = Json::object();
  answer["email"] = *email;
  return {200, std::move(answer)};
}

IdentityAnswer tokenRoute(BuiltinIdentity& identity, std::string_view query, std::string_view body) {
  if (!keyAccepted(identity, query)) return identityError("API_KEY_INVALID");
  const std::optional<FormFields> fields = parseFormEncoding(body);
  if (!fields) return identityError("INVALID_REQUEST");
  // formValue gives an optional, so a missing grant_type compares unequal and is answered like a
  // wrong one.
  if (formValue(*fields, "grant_type") != "refresh_token") return identityError("INVALID_GRANT_TYPE");
  const std::optional<std::string_view> refreshToken = formValue(*fields, "refresh_token");
  if (!refreshToken) return identityError("MISSING_REFRESH_TOKEN");
  IdentityOutcome outcome = identity.refresh(*refreshToken);
  if (const auto* reason = std::get_if<IdentityRefusal>(&outcome)) return refusalOf(*reason);
  // Only a refusal is sorted out before this, so the route relies on refresh giving either a
  // refusal or tokens.
  auto& tokens = std::get<IssuedTokens>(outcome);
  Json answer = Json::object();
  // The members here are in snake_case, unlike those of signInWithPasswordRoute, and the uid goes
  // out as user_id instead of localId.
  answer["expires_in"] = std::to_string(tokens.expiresIn);
  answer["token_type"] = "Bearer";
  answer["refresh_token"] = std::move(tokens.refreshToken);
  answer["id_token"] = std::move(tokens.idToken);
  answer["user_id"] = tokens.uid;
  answer["project_id"] = identity.config().projectId;
  return {200, std::move(answer)};
}

// The one route without an API key check: it changes nothing and hands out the keys document
// alone.
IdentityAnswer keysRoute(const BuiltinIdentity& identity) { return {200, identity.keysDocument()}; }

}  // namespace carvelo::service
