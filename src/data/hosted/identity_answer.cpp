/*
 * Turns the identity service's JSON into a checked identity, or a refused request into the failure
 * it stands for. acceptIdentityAnswer runs accept, which reads the fields under the names used by
 * the answer's kind, checks their bounds, then decodes the first two segments of the token and
 * compares their claims with the configuration, the answer's user and the clock. The checks go
 * through requireAnswer, so the first that fails ends the run with AuthException(invalidResponse).
 * authFailureOfRefusal returns its verdict instead of throwing, and a body it cannot read counts
 * as unavailable.
 */
#include "data/hosted/identity_answer.h"

#include "core/support/base64url.h"
#include "core/support/json_members.h"
#include "core/support/strict_utf8.h"

#include <QByteArray>
#include <QRegularExpression>

#include <algorithm>
#include <map>

namespace carvelo {

namespace {

using std::chrono::seconds;

constexpr qsizetype kLongestRefreshToken = 16384;
constexpr qsizetype kLongestIdToken = 32768;
constexpr qsizetype kLongestUid = 128;
// One second above kExpiryMargin. Since exp must also lie beyond that margin, the expiry handed
// out is more than 60 seconds away whichever of the two bounds it.
constexpr std::int64_t kShortestLifetime = 61;
constexpr std::int64_t kLongestLifetime = 3600;
constexpr seconds kExpiryMargin{60};

[[noreturn]] void invalid() { throw AuthException(AuthFailure::invalidResponse); }

void requireAnswer(bool holds) {
  if (!holds) invalid();
}

struct AnswerFields {
  const char* idToken;
  const char* refreshToken;
  const char* uid;
  const char* lifetime;
};

// Sign-in and refresh answers spell the same four values differently; accept picks the table by
// kind, so the checks after it are shared.
constexpr AnswerFields kSignInFields{"idToken", "refreshToken", "localId", "expiresIn"};
constexpr AnswerFields kRefreshFields{"id_token", "refresh_token", "user_id", "expires_in"};

QString requiredText(const Json& object, const char* name) {
  const std::string* text = textMember(object, name);
  requireAnswer(text != nullptr);
  return fromStd(*text);
}

bool hasLength(const QString& text, qsizetype shortest, qsizetype longest) {
  return text.size() >= shortest && text.size() <= longest;
}

// The lifetime is a number or a numeric text, read as the decimal integer
// its text form spells (so 3600.0 is no lifetime).
std::int64_t lifetimeOf(const Json& answer, const char* name) {
  const auto found = answer.find(name);
  requireAnswer(found != answer.end() && (found->is_number() || found->is_string()));
  const QString text = found->is_string() ? fromStd(found->get<std::string>()) : fromStd(found->dump());
  // At most 18 digits fit a 64-bit integer, so the conversion below cannot overflow. 3600 and
  // "3600" both give 3600; "3600s" and "1e3" are refused here, while "-5" passes and fails the
  // range check in accept.
  static const QRegularExpression decimal(QRegularExpression::anchoredPattern(QStringLiteral("[+-]?[0-9]{1,18}")));
  requireAnswer(decimal.match(text).hasMatch());
  return text.toLongLong();
}

// A base64url segment (padding optional) holding a UTF-8 JSON object.
Json segmentObject(const QString& segment) {
  const std::optional<std::string> decoded = base64urlDecode(toStd(segment));
  requireAnswer(decoded.has_value());
  const std::optional<QString> utf8 = decodeUtf8Strictly(*decoded);
  requireAnswer(utf8.has_value());
  Json object = parseJson(toStd(*utf8));
  requireAnswer(object.is_object());
  return object;
}

// A missing member or one that is not text gives false, so callers need no separate check for
// presence or type.
bool memberEquals(const Json& object, const char* name, const QString& expected) {
  const auto found = object.find(name);
  return found != object.end() && found->is_string() && fromStd(found->get<std::string>()) == expected;
}

std::int64_t secondsMember(const Json& claims, const char* name) {
  const auto found = claims.find(name);
  requireAnswer(found != claims.end());
  const std::optional<std::int64_t> value = int64Of(*found);
  requireAnswer(value.has_value());
  return *value;
}

IdentityAnswer accept(const Json& answer, IdentityAnswerKind kind, const FirebaseAuthConfig& config, Instant now,
                      const std::optional<QString>& heldUid) {
  requireAnswer(answer.is_object());
  const AnswerFields& fields = kind == IdentityAnswerKind::signIn ? kSignInFields : kRefreshFields;
  const QString idToken = requiredText(answer, fields.idToken);
  const QString refreshToken = requiredText(answer, fields.refreshToken);
  const QString uid = requiredText(answer, fields.uid);
  const std::int64_t lifetime = lifetimeOf(answer, fields.lifetime);
  requireAnswer(hasLength(refreshToken, 1, kLongestRefreshToken) && hasLength(uid, 1, kLongestUid));
  requireAnswer(lifetime >= kShortestLifetime && lifetime <= kLongestLifetime);
  // An empty token passes this check and is refused below, where splitting it gives one segment
  // instead of three.
  requireAnswer(idToken.size() <= kLongestIdToken &&
                std::none_of(idToken.cbegin(), idToken.cend(), [](QChar c) { return c.isSpace(); }));
  if (kind == IdentityAnswerKind::refresh) requireAnswer(memberEquals(answer, "token_type", QStringLiteral("Bearer")));

  const QStringList segments = idToken.split(QLatin1Char('.'));
  requireAnswer(segments.size() == 3);
  const Json header = segmentObject(segments[0]);
  const Json claims = segmentObject(segments[1]);
  requireAnswer(memberEquals(header, "alg", QStringLiteral("RS256")));
  requireAnswer(header.contains("kid") && header.at("kid").is_string() && !header.at("kid").get<std::string>().empty());
  // split keeps empty parts, so "a.b." does have three segments; this check is what refuses it.
  requireAnswer(!segments[2].isEmpty());
  // Ties the token to this project and to the user named beside it in the answer. memberEquals
  // takes text only, so an "aud" given as a list is refused.
  requireAnswer(memberEquals(claims, "aud", config.projectId()) && memberEquals(claims, "iss", config.issuer()) &&
                memberEquals(claims, "sub", uid));
  // Without a held user, a refresh is accepted for whichever user the answer and its token agree
  // on.
  if (kind == IdentityAnswerKind::refresh && heldUid) requireAnswer(*heldUid == uid);

  const Instant exp{seconds(secondsMember(claims, "exp"))};
  const Instant iat{seconds(secondsMember(claims, "iat"))};
  // With now = 1000, exp must be above 1060 and iat at most 1060, which tolerates a service clock
  // running up to a minute ahead. iat = 1000 with exp = 4600 passes, being exactly 3600 seconds
  // apart; exp = 4601 does not.
  requireAnswer(exp > now + kExpiryMargin && iat <= now + kExpiryMargin && exp > iat &&
                exp - iat <= seconds(kLongestLifetime));
  // The earlier end wins: with now = 1000, exp = 4600 and a lifetime of 1800, the identity expires
  // at 2800.
  return {idToken, refreshToken, {uid, std::min(exp, now + seconds(lifetime))}};
}

// The whole message must match. Anything outside the table becomes unavailable, so an unknown code
// is not mistaken for wrong credentials or an ended session.
AuthFailure failureOfMessage(const std::string& message) {
  static const std::map<std::string, AuthFailure> failures = {
      {"EMAIL_NOT_FOUND", AuthFailure::accountNotFound},
      {"INVALID_PASSWORD", AuthFailure::invalidCredentials},
      {"INVALID_LOGIN_CREDENTIALS", AuthFailure::invalidCredentials},
      {"INVALID_EMAIL", AuthFailure::invalidCredentials},
      {"USER_DISABLED", AuthFailure::sessionExpired},
      {"USER_NOT_FOUND", AuthFailure::sessionExpired},
      {"TOKEN_EXPIRED", AuthFailure::sessionExpired},
      {"INVALID_REFRESH_TOKEN", AuthFailure::sessionExpired},
      {"INVALID_GRANT", AuthFailure::sessionExpired},
      {"PROJECT_NUMBER_MISMATCH", AuthFailure::configuration},
      {"API_KEY_INVALID", AuthFailure::configuration},
      {"OPERATION_NOT_ALLOWED", AuthFailure::configuration},
      {"CONFIGURATION_NOT_FOUND", AuthFailure::configuration},
      {"TOO_MANY_ATTEMPTS_TRY_LATER", AuthFailure::throttled},
  };
  const auto found = failures.find(message);
  return found == failures.end() ? AuthFailure::unavailable : found->second;
}

}  // namespace

IdentityAnswer acceptIdentityAnswer(const Json& answer, IdentityAnswerKind kind, const FirebaseAuthConfig& config,
                                    Instant now, const std::optional<QString>& heldUid) {
  try {
    return accept(answer, kind, config, now, heldUid);
  } catch (const AuthException&) {
    // Passes on unchanged, while anything else thrown during parsing or conversion is replaced
    // below, so callers have one exception type to handle.
    throw;
  } catch (...) {
    // A value of the wrong type, text that is not UTF-8 or not JSON.
    invalid();
  }
}

AuthFailure authFailureOfRefusal(int status, QByteArrayView body) {
  // The status decides before the body is looked at: a 503 whose body says INVALID_PASSWORD is
  // still unavailable.
  if (status == 429) return AuthFailure::throttled;
  if (status >= 500) return AuthFailure::unavailable;
  try {
    const std::optional<QString> text = decodeUtf8Strictly(body);
    if (!text) return AuthFailure::unavailable;
    const Json answer = parseJson(toStd(*text));
    if (!answer.is_object()) return AuthFailure::unavailable;
    const auto error = answer.find("error");
    if (error == answer.end() || !error->is_object()) return AuthFailure::unavailable;
    const auto message = error->find("message");
    if (message == error->end() || !message->is_string()) return AuthFailure::unavailable;
    return failureOfMessage(message->get<std::string>());
  } catch (...) {
    // A body that is not JSON, such as a proxy's HTML page, ends here.
    return AuthFailure::unavailable;
  }
}

}  // namespace carvelo
