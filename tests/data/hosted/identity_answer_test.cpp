/*
 * Checks how answers of the identity service are accepted or refused, how its error replies map to
 * failures, and how the configuration behind both is validated. Most tests start from a valid
 * answer or configuration, spoil one part and expect one particular failure, so the cause of a
 * refusal is clear. Time is fixed at kTestNow and kTestInstant, which makes the limits on
 * lifetimes and token times exact to the second.
 */
#include "data/hosted/identity_answer.h"

#include "data/hosted/identity_test_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace carvelo::testing {
namespace identity_answer_test {

using std::chrono::seconds;

// One row of the acceptance table: change edits a valid answer of the given kind in place, and
// accepted tells whether the result must still pass.
struct AnswerCase {
  const char* what;
  IdentityAnswerKind kind;
  std::function<void(Json&)> change;
  bool accepted;
};

// Sign-in answers spell the member idToken and refresh answers id_token, so the spelling already
// present decides which one is replaced. One helper thus serves both kinds.
void setToken(Json& answer, const Json& header, const Json& claims, const std::string& signature = "c2ln") {
  answer[answer.contains("idToken") ? "idToken" : "id_token"] = identityToken(header, claims, signature);
}

// Starts from fresh claims for user-1 each time, so exactly one claim differs from a valid token;
// a second call would undo the first.
void setClaim(Json& answer, const char* name, const Json& value) {
  Json claims = tokenClaims("user-1");
  claims[name] = value;
  setToken(answer, tokenHeader(), claims);
}

// Accepts any JSON value, because the table tries strings, integers and a double. As with the
// token, the spelling already present is the one replaced.
void setLifetime(Json& answer, const Json& value) {
  answer[answer.contains("expiresIn") ? "expiresIn" : "expires_in"] = value;
}

TEST(IdentityAnswerTest, AcceptsOnlyAnswersWithinTheirBounds) {
  const auto signIn = IdentityAnswerKind::signIn;
  const auto refresh = IdentityAnswerKind::refresh;
  // Limits are tested from both sides where they matter: a lifetime of 60 is refused and 61
  // accepted, 3600 accepted and 3601 refused. It may be a string or an integer, but 3600.0 is
  // refused although its value is in range. Likewise exp must lie more than 60 seconds ahead, so
  // 61 passes.
  const AnswerCase cases[] = {
      {"a sign-in answer", signIn, [](Json&) {}, true},
      {"a refresh answer", refresh, [](Json&) {}, true},
      {"lifetime 60", signIn, [](Json& a) { setLifetime(a, "60"); }, false},
      {"lifetime 61", signIn, [](Json& a) { setLifetime(a, "61"); }, true},
      {"lifetime 3600 as a number", signIn, [](Json& a) { setLifetime(a, 3600); }, true},
      {"lifetime 3601", refresh, [](Json& a) { setLifetime(a, 3601); }, false},
      {"lifetime 3600.0", signIn, [](Json& a) { setLifetime(a, 3600.0); }, false},
      {"lifetime not a number", signIn, [](Json& a) { setLifetime(a, "soon"); }, false},
      {"exp 60 s ahead", signIn, [](Json& a) { setClaim(a, "exp", kTestNow + 60); }, false},
      {"exp 61 s ahead", signIn, [](Json& a) { setClaim(a, "exp", kTestNow + 61); }, true},
      {"exp - iat over 3600", signIn, [](Json& a) { setClaim(a, "iat", kTestNow - 1); }, false},
      {"iat 61 s ahead", signIn, [](Json& a) { setClaim(a, "iat", kTestNow + 61); }, false},
      {"iat a double", signIn, [](Json& a) { setClaim(a, "iat", double(kTestNow)); }, false},
      {"exp missing", signIn,
       [](Json& a) {
         // setClaim can replace a claim but not remove one, so the claims are built by hand here.
         Json claims = tokenClaims("user-1");
         claims.erase("exp");
         setToken(a, tokenHeader(), claims);
       },
       false},
      {"another audience", signIn, [](Json& a) { setClaim(a, "aud", "carvelo-staging"); }, false},
      {"an audience list", signIn, [](Json& a) { setClaim(a, "aud", Json::array({"carvelo-prod"})); }, false},
      {"another issuer", signIn, [](Json& a) { setClaim(a, "iss", "https://issuer.carvelo.test/other"); }, false},
      {"another subject", signIn, [](Json& a) { setClaim(a, "sub", "user-2"); }, false},
      {"HS256", signIn,
       [](Json& a) {
         // The kid is kept, so the algorithm is what the refusal has to come from.
         setToken(a, {{"alg", "HS256"}, {"kid", "k"}}, tokenClaims("user-1"));
       },
       false},
      {"no kid", signIn,
       [](Json& a) {
         setToken(a, {{"alg", "RS256"}}, tokenClaims("user-1"));
       },
       false},
      {"an empty kid", signIn,
       [](Json& a) {
         setToken(a, {{"alg", "RS256"}, {"kid", ""}}, tokenClaims("user-1"));
       },
       false},
      {"no signature", signIn, [](Json& a) { setToken(a, tokenHeader(), tokenClaims("user-1"), ""); }, false},
      {"claims not an object", signIn, [](Json& a) { setToken(a, tokenHeader(), Json::array()); }, false},
      {"two segments", signIn, [](Json& a) { a["idToken"] = base64url(tokenHeader().dump()) + "." + base64url("{}"); },
       false},
      {"a header that is not base64url", signIn,
       [](Json& a) { a["idToken"] = "e30+." + base64url(tokenClaims("user-1").dump()) + ".c2ln"; }, false},
      {"a header with its padding", signIn,
       [](Json& a) {
         // Spaces after a JSON value are harmless, so the header can be lengthened without
         // changing its meaning. It grows until its size leaves a remainder of 1 when divided by
         // 3, the case in which base64 padding is exactly two equals signs. A header of 20 bytes,
         // for example, would get two spaces and end at 22.
         std::string header = tokenHeader().dump();
         while (header.size() % 3 != 1) header += ' ';
         // The padding is added by hand, and the token must still be accepted with it.
         a["idToken"] = base64url(header) + "==." + base64url(tokenClaims("user-1").dump()) + ".c2ln";
       },
       true},
      {"a header of an impossible length", signIn,
       [](Json& a) { a["idToken"] = "e30Ae." + base64url(tokenClaims("user-1").dump()) + ".c2ln"; }, false},
      {"a header that is not JSON", signIn,
       [](Json& a) { a["idToken"] = base64url("{") + "." + base64url(tokenClaims("user-1").dump()) + ".c2ln"; }, false},
      {"white space in the token", signIn, [](Json& a) { a["idToken"] = a["idToken"].get<std::string>() + " "; },
       false},
      {"a token of 32,769 characters", signIn,
       [](Json& a) { a["idToken"] = a["idToken"].get<std::string>() + "." + std::string(32769, 'a'); }, false},
      {"an empty refresh token", signIn, [](Json& a) { a["refreshToken"] = ""; }, false},
      {"a refresh token of 16,384 characters", signIn, [](Json& a) { a["refreshToken"] = std::string(16384, 'r'); },
       true},
      {"a refresh token of 16,385 characters", signIn, [](Json& a) { a["refreshToken"] = std::string(16385, 'r'); },
       false},
      {"a numeric user id", signIn, [](Json& a) { a["localId"] = 7; }, false},
      {"a user id of 129 characters", signIn,
       [](Json& a) {
         // The same long id goes into the answer and into the token's claims, so the two agree and
         // only the length can cause the refusal.
         const std::string uid(129, 'u');
         a = signInAnswer(uid, "refresh-1", tokenClaims(uid));
       },
       false},
      {"a refresh without token_type", refresh, [](Json& a) { a.erase("token_type"); }, false},
      {"a refresh with token_type bearer", refresh, [](Json& a) { a["token_type"] = "bearer"; }, false},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Built anew for each case, because change alters the answer and must not affect the next row.
    Json answer = c.kind == signIn ? signInAnswer("user-1") : refreshAnswer("user-1");
    c.change(answer);
    if (c.accepted) {
      EXPECT_NO_THROW(acceptIdentityAnswer(answer, c.kind, testAuthConfig(), kTestInstant, std::nullopt));
    } else {
      // Every refusal in the table must surface as invalidResponse. If nothing is thrown, the
      // failure is recorded and the loop goes on to the next row.
      try {
        acceptIdentityAnswer(answer, c.kind, testAuthConfig(), kTestInstant, std::nullopt);
        ADD_FAILURE() << "accepted";
      } catch (const AuthException& error) {
        EXPECT_EQ(error.failure(), AuthFailure::invalidResponse);
      }
    }
  }
}

// Each half lets a different limit decide: first a lifetime of 61 seconds runs out before the
// token does, then the token's exp comes before the end of the answer's lifetime.
TEST(IdentityAnswerTest, TheIdentityExpiresAtTheEarlierOfExpAndTheLifetime) {
  Json answer = signInAnswer("user-1");
  answer["expiresIn"] = 61;
  EXPECT_EQ(acceptIdentityAnswer(answer, IdentityAnswerKind::signIn, testAuthConfig(), kTestInstant, std::nullopt)
                .identity.expiresAt,
            kTestInstant + seconds(61));
  // Issued 100 seconds ago and expiring in 1000, the token spans 1100 seconds, well within the
  // 3600 allowed.
  answer = signInAnswer("user-1", "r", tokenClaims("user-1", kTestNow - 100, kTestNow + 1000));
  const IdentityAnswer accepted =
      acceptIdentityAnswer(answer, IdentityAnswerKind::signIn, testAuthConfig(), kTestInstant, std::nullopt);
  EXPECT_EQ(accepted.identity.expiresAt, kTestInstant + seconds(1000));
  EXPECT_EQ(accepted.identity.uid, QStringLiteral("user-1"));
  EXPECT_EQ(accepted.refreshToken, QStringLiteral("r"));
}

// The last argument is the user the session already belongs to. The same answer is refused for
// user-1 and accepted for user-2, so the mismatch alone decides; the other tests pass nullopt,
// which leaves this check out.
TEST(IdentityAnswerTest, ARefreshNeverSwitchesUsers) {
  const Json answer = refreshAnswer("user-2");
  EXPECT_THROW(acceptIdentityAnswer(answer, IdentityAnswerKind::refresh, testAuthConfig(), kTestInstant,
                                    QStringLiteral("user-1")),
               AuthException);
  EXPECT_NO_THROW(acceptIdentityAnswer(answer, IdentityAnswerKind::refresh, testAuthConfig(), kTestInstant,
                                       QStringLiteral("user-2")));
}

// The status is weighed first: 429 means throttled even without a body, and a 500 is unavailable
// even with a message that is known at 400. After that the message must match exactly, including
// case, and anything unrecognised counts as unavailable.
TEST(IdentityAnswerTest, RefusalsMapByStatusAndExactMessage) {
  struct Case {
    int status;
    std::string body;
    AuthFailure failure;
  };
  // The code inside the body stays 400 in every row, so the row with status 500 shows that the
  // HTTP status counts and not this number.
  auto message = [](const std::string& text) { return Json{{"error", {{"code", 400}, {"message", text}}}}.dump(); };
  // Near misses fall back to unavailable: a known message with text after it, one in lower case,
  // an error member that is a string instead of an object, and a body that is not JSON.
  const Case cases[] = {
      {429, "", AuthFailure::throttled},
      {500, message("EMAIL_NOT_FOUND"), AuthFailure::unavailable},
      {503, "", AuthFailure::unavailable},
      {400, message("EMAIL_NOT_FOUND"), AuthFailure::accountNotFound},
      {400, message("INVALID_PASSWORD"), AuthFailure::invalidCredentials},
      {400, message("INVALID_LOGIN_CREDENTIALS"), AuthFailure::invalidCredentials},
      {400, message("INVALID_EMAIL"), AuthFailure::invalidCredentials},
      {400, message("USER_DISABLED"), AuthFailure::sessionExpired},
      {400, message("USER_NOT_FOUND"), AuthFailure::sessionExpired},
      {400, message("TOKEN_EXPIRED"), AuthFailure::sessionExpired},
      {400, message("INVALID_REFRESH_TOKEN"), AuthFailure::sessionExpired},
      {400, message("INVALID_GRANT"), AuthFailure::sessionExpired},
      {400, message("PROJECT_NUMBER_MISMATCH"), AuthFailure::configuration},
      {403, message("API_KEY_INVALID"), AuthFailure::configuration},
      {400, message("OPERATION_NOT_ALLOWED"), AuthFailure::configuration},
      {400, message("CONFIGURATION_NOT_FOUND"), AuthFailure::configuration},
      {400, message("TOO_MANY_ATTEMPTS_TRY_LATER"), AuthFailure::throttled},
      {400, message("TOO_MANY_ATTEMPTS_TRY_LATER : Access disabled"), AuthFailure::unavailable},
      {400, message("invalid_password"), AuthFailure::unavailable},
      {400, R"({"error":"INVALID_PASSWORD"})", AuthFailure::unavailable},
      {400, "<html>", AuthFailure::unavailable},
      {302, "", AuthFailure::unavailable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(authFailureOfRefusal(c.status, QByteArray::fromStdString(c.body)), c.failure);
  }
}

TEST(AuthFailureTest, EachFailureHasItsSentence) {
  const AuthException error(AuthFailure::secureStorage);
  EXPECT_EQ(error.message(), QStringLiteral("OS secure storage failed. Retry sign-out before closing the app."));
  // what() puts the type name in front of the sentence, while message() is the bare text to show.
  EXPECT_STREQ(error.what(), "AuthException: OS secure storage failed. Retry sign-out before closing the app.");
  // An unknown account and a wrong password read the same, so the wording doesn't reveal whether
  // an address has an account.
  EXPECT_EQ(authFailureSentence(AuthFailure::accountNotFound), authFailureSentence(AuthFailure::invalidCredentials));
  EXPECT_EQ(authFailureSentence(AuthFailure::cancelled), QStringLiteral("Authentication was cancelled."));
}

// The addresses come from the configured hosts, with the key as a query parameter. The storage key
// contains the project ID, so refresh tokens of different projects are kept under different names.
TEST(FirebaseAuthConfigTest, ValidatesTheProjectAndKeyAndDerivesTheAddresses) {
  const FirebaseAuthConfig config = testAuthConfig();
  EXPECT_EQ(config.signInUri().toString(),
            QStringLiteral("https://accounts.carvelo.test/v1/accounts:signInWithPassword?key=") + config.webApiKey());
  EXPECT_EQ(config.passwordResetUri().toString(),
            QStringLiteral("https://accounts.carvelo.test/v1/accounts:sendOobCode?key=") + config.webApiKey());
  EXPECT_EQ(config.refreshUri().toString(),
            QStringLiteral("https://token.carvelo.test/v1/token?key=") + config.webApiKey());
  EXPECT_EQ(config.issuer(), QStringLiteral("https://issuer.carvelo.test/carvelo-prod"));
  EXPECT_EQ(config.storageKey(), QStringLiteral("carvelo.firebase.production.carvelo-prod.refresh.v1"));

  const IdentityHosts hosts = config.hosts();
  // Each row breaks one part and keeps the others valid: the project ID by a capital, by its
  // length or by a trailing hyphen; the key by its length or by spaces; a host by a path, by user
  // information or by being empty.
  const struct {
    QString project;
    QString key;
    IdentityHosts hosts;
  } refused[] = {
      {QStringLiteral("Carvelo-prod"), config.webApiKey(), hosts},
      {QStringLiteral("carv"), config.webApiKey(), hosts},
      {QStringLiteral("carvelo-prod-"), config.webApiKey(), hosts},
      {QStringLiteral("carvelo-prod"), QStringLiteral("short"), hosts},
      {QStringLiteral("carvelo-prod"), QStringLiteral("key with spaces in it"), hosts},
      {QStringLiteral("carvelo-prod"), config.webApiKey(), {QStringLiteral("a.test/path"), hosts.token, hosts.issuer}},
      {QStringLiteral("carvelo-prod"), config.webApiKey(), {hosts.accounts, QStringLiteral("u@t.test"), hosts.issuer}},
      {QStringLiteral("carvelo-prod"), config.webApiKey(), {hosts.accounts, hosts.token, QString()}},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.project.toStdString() + " " + c.key.toStdString());
    try {
      // The constructor itself must throw, so no object with bad values can exist; the message is
      // the same whichever part was wrong.
      FirebaseAuthConfig(c.project, c.key, c.hosts);
      ADD_FAILURE() << "accepted";
    } catch (const ArgumentError& error) {
      EXPECT_EQ(error.message(), QStringLiteral("Configure a Firebase project ID and public Web API key."));
    }
  }
}

}  // namespace identity_answer_test
}  // namespace carvelo::testing
