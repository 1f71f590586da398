/*
 * Calls the identity routes as plain functions, without a server, and judges their answers as a
 * client device would. The fixture joins a BuiltinIdentity to an in-memory store, a clock that
 * stands still until a test moves it and a list of log lines. A typical test signs in, takes the
 * refresh token from the answer, trades it through tokenRoute and checks the id token with
 * deviceRefusal or a TokenVerifier. Because state stays in the one identity, earlier sign-ins,
 * refreshes and key changes shape later answers in the same test.
 */
#include "service/identity/identity_routes.h"

#include "core/support/base64url.h"
#include "service/identity/crypto_digest.h"
#include "service/identity/json_web_key.h"
#include "service/identity/jwt.h"
#include "service/identity/token_verifier.h"
#include "support/memory_identity_store.h"
#include "test_keys.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <vector>

namespace carvelo::service {
namespace identity_routes_test {

constexpr std::int64_t kStart = 1'800'000'000;
// The value must equal webApiKey in testConfig, or the routes answer API_KEY_INVALID.
constexpr const char* kKeyQuery = "key=test-web-api-key_0123456789";
constexpr const char* kOwnerHome = "198.51.100.4";
constexpr const char* kStranger = "203.0.113.9";

// deviceRefusal and the claims test spell out the audience, which is projectId, and the issuer,
// which joins issuerHost and projectId into a URL. A change here must be repeated there.
BuiltinIdentityConfig testConfig() {
  BuiltinIdentityConfig config;
  config.projectId = "carvelo-prod";
  config.issuerHost = "securetoken.carvelo.test";
  config.webApiKey = "test-web-api-key_0123456789";
  config.passwordCost = {1024, 8, 1};  // cheap: these tests sign in often
  return config;
}

std::string signInBody(const std::string& email, const std::string& password) {
  return Json{{"email", email}, {"password", password}, {"returnSecureToken", true}}.dump();
}

// The token goes in unescaped, so a test can append %00 and have the form decoding turn it into a
// NUL character.
std::string refreshBody(const std::string& token) { return "grant_type=refresh_token&refresh_token=" + token; }

std::string messageOf(const IdentityAnswer& answer) {
  return answer.body.contains("error") ? answer.body["error"].value("message", "") : "";
}

// The member names of one answer form, as the device reads them.
struct AnswerForm {
  const char* idToken;
  const char* refreshToken;
  const char* uid;
  const char* lifetime;
  bool refresh;
};
constexpr AnswerForm kSignInForm{"idToken", "refreshToken", "localId", "expiresIn", false};
constexpr AnswerForm kRefreshForm{"id_token", "refresh_token", "user_id", "expires_in", true};

// Every check the device makes of a sign-in or refresh answer; the first
// one that fails, or nothing.
std::optional<std::string> deviceRefusal(const IdentityAnswer& answer, const AnswerForm& form, std::int64_t now,
                                         const Json& jwks) {
  const Json& body = answer.body;
  // Status and shape come first: the members are read by reference further down, and get_ref
  // throws for a value that is not text.
  if (answer.status != 200 || !body.is_object()) return "status or body";
  if (body.dump().size() >= 65536) return "answer size";
  for (const char* name : {form.idToken, form.refreshToken, form.uid}) {
    if (!body.contains(name) || !body[name].is_string()) return std::string(name) + " is not text";
  }
  const std::string& idToken = body[form.idToken].get_ref<const std::string&>();
  const std::string& refreshToken = body[form.refreshToken].get_ref<const std::string&>();
  const std::string& uid = body[form.uid].get_ref<const std::string&>();
  if (refreshToken.empty() || refreshToken.size() > 16384) return "refresh token length";
  if (uid.empty() || uid.size() > 128) return "user id length";
  // The lifetime may be text or a number: "3600" and 3600 both end up as the digits 3600. A
  // missing member becomes the word null, and a sign or decimal point is no digit either, so these
  // are refused before stoll sees them.
  const Json& lifetimeValue = body.value(form.lifetime, Json());
  const std::string lifetimeText = lifetimeValue.is_string() ? lifetimeValue.get<std::string>() : lifetimeValue.dump();
  if (lifetimeText.empty() || !std::all_of(lifetimeText.begin(), lifetimeText.end(), ::isdigit)) return "lifetime";
  const long long lifetime = std::stoll(lifetimeText);
  // 61 and 3600 pass; 60 and 3601 do not.
  if (lifetime <= 60 || lifetime > 3600) return "lifetime range";
  if (idToken.size() > 32768 || std::any_of(idToken.begin(), idToken.end(), ::isspace)) return "id token text";
  if (form.refresh && body.value("token_type", "") != "Bearer") return "token_type";
  const std::optional<CompactJws> jws = parseCompactJws(idToken);
  if (!jws || jws->signature.empty()) return "token segments";
  if (jws->header.value("alg", "") != "RS256") return "alg";
  const std::string kid = jws->header.value("kid", "");
  if (kid.empty()) return "kid";
  const Json& claims = jws->claims;
  if (claims.value("aud", "") != "carvelo-prod") return "aud";
  if (claims.value("iss", "") != "https://securetoken.carvelo.test/carvelo-prod") return "iss";
  if (claims.value("sub", "") != uid) return "sub";
  if (!claims.contains("exp") || !claims["exp"].is_number_integer()) return "exp type";
  if (!claims.contains("iat") || !claims["iat"].is_number_integer()) return "iat type";
  const std::int64_t exp = claims["exp"].get<std::int64_t>();
  const std::int64_t iat = claims["iat"].get<std::int64_t>();
  // For a token issued at 1800000000 with a lifetime of 3600, exp is 1800003600: at issue it has
  // more than 60 seconds left, and exp - iat is exactly the permitted 3600. The issuer's clock may
  // run at most 60 seconds ahead, and an exp at or before iat is refused.
  if (exp <= now + 60 || iat > now + 60 || exp <= iat || exp - iat > 3600) return "token times";
  // Beyond the device: the published keys verify the signature.
  for (const Json& jwk : jwks["keys"]) {
    // The first key with the token's kid decides: its signature check gives either success or a
    // refusal, and no other key is tried.
    if (jwk["kid"] != kid) continue;
    const EvpPkeyPtr key = rsaKeyFromNumbers(jwk["n"].get<std::string>(), jwk["e"].get<std::string>());
    if (key && verifyRs256(jws->signingInput, jws->signature, key.get())) return std::nullopt;
    return "signature";
  }
  return "kid not published";
}

class IdentityRoutesTest : public ::testing::Test {
 protected:
  IdentityRoutesTest() {
    identity_.init(privateKeyPem(testing::testRsaKey(0)));
    // The address is added in mixed case while the tests sign in with small letters, so those
    // sign-ins also rely on case being ignored. std::get throws if the account was refused, which
    // fails the test at once.
    uid_ = std::get<std::string>(identity_.addUser("Owner@Clinic.test", "right password"));
  }

  IdentityAnswer signIn(const std::string& email, const std::string& password, const char* from = kOwnerHome) {
    return signInWithPasswordRoute(identity_, from, kKeyQuery, signInBody(email, password));
  }
  IdentityAnswer refresh(const std::string& token) { return tokenRoute(identity_, kKeyQuery, refreshBody(token)); }
  Json jwks() const { return keysRoute(identity_).body; }

  // Shares the clock, the key source and the disabled flag of identity_, so a verifier made early
  // still sees later changes to all three. It refers to this fixture and must not outlive it.
  TokenVerifier verifier() {
    return TokenVerifier(
        identity_.verifierConfig(), identity_.keySource(), [this] { return now_; },
        [this](std::string_view uid) { return identity_.isDisabled(uid); });
  }

  // identity_ takes store_ in its initialiser and its callbacks use now_ and log_, so these three
  // must be declared before it.
  std::int64_t now_ = kStart;
  std::vector<std::string> log_;
  std::shared_ptr<MemoryIdentityStore> store_ = std::make_shared<MemoryIdentityStore>();
  BuiltinIdentity identity_{testConfig(), store_, [this] { return now_; },
                            [this](std::string_view line) { log_.emplace_back(line); }};
  std::string uid_;
};

TEST_F(IdentityRoutesTest, SignInAndRefreshAnswersPassEveryCheckOfTheDevice) {
  const IdentityAnswer signedIn = signIn("owner@clinic.test", "right password");
  EXPECT_EQ(deviceRefusal(signedIn, kSignInForm, now_, jwks()), std::nullopt) << signedIn.body.dump();
  EXPECT_EQ(signedIn.body["localId"], uid_);
  EXPECT_EQ(signedIn.body["expiresIn"], "3600");

  now_ += 1800;
  const IdentityAnswer refreshed = refresh(signedIn.body["refreshToken"]);
  EXPECT_EQ(deviceRefusal(refreshed, kRefreshForm, now_, jwks()), std::nullopt) << refreshed.body.dump();
  EXPECT_EQ(refreshed.body["user_id"], uid_);
  EXPECT_EQ(refreshed.body["expires_in"], "3600");
}

TEST_F(IdentityRoutesTest, IssuesTheClaimsTheDeviceAndTheVerifierExpect) {
  const IdentityAnswer answer = signIn("owner@clinic.test", "right password");
  const std::optional<CompactJws> jws = parseCompactJws(answer.body["idToken"].get<std::string>());
  ASSERT_TRUE(jws);
  const struct {
    const Json& part;
    const char* name;
    Json value;
  } cases[] = {
      {jws->header, "alg", "RS256"},
      {jws->header, "kid", jsonWebKeyThumbprint(testing::testRsaKey(0))},
      {jws->claims, "iss", "https://securetoken.carvelo.test/carvelo-prod"},
      {jws->claims, "aud", "carvelo-prod"},
      {jws->claims, "sub", uid_},
      {jws->claims, "iat", kStart},
      {jws->claims, "exp", kStart + 3600},
  };
  // A missing claim reads as null here, so its row fails by name instead of throwing.
  for (const auto& c : cases) EXPECT_EQ(c.part.value(c.name, Json()), c.value) << c.name;

  TokenVerifier tokens = verifier();
  const std::optional<VerifiedIdentity> verified = tokens.verify(answer.body["idToken"].get<std::string>());
  ASSERT_TRUE(verified);
  EXPECT_EQ(verified->uid, uid_);
}

TEST_F(IdentityRoutesTest, RefusesWithTheMessagesTheDeviceMatches) {
  const std::string token = signIn("owner@clinic.test", "right password").body["refreshToken"];
  // The routes run while the table is filled, from top to bottom, and the loop below only
  // compares. An unknown address and a wrong password share one message, so the answer does not
  // reveal which accounts exist; likewise a well-formed but unknown refresh token and a malformed
  // one look the same.
  const struct {
    const char* why;
    IdentityAnswer answer;
    const char* message;
  } cases[] = {
      {"unknown address", signIn("nobody@clinic.test", "right password"), "INVALID_LOGIN_CREDENTIALS"},
      {"wrong password", signIn("owner@clinic.test", "wrong"), "INVALID_LOGIN_CREDENTIALS"},
      {"malformed address", signIn("owner clinic", "right password"), "INVALID_EMAIL"},
      {"sign-in without key",
       signInWithPasswordRoute(identity_, kOwnerHome, "", signInBody("owner@clinic.test", "right password")),
       "API_KEY_INVALID"},
      {"sign-in with another key",
       signInWithPasswordRoute(identity_, kOwnerHome, "key=other", signInBody("owner@clinic.test", "right password")),
       "API_KEY_INVALID"},
      {"reset without key",
       sendOobCodeRoute(identity_, "", R"({"requestType":"PASSWORD_RESET","email":"owner@clinic.test"})"),
       "API_KEY_INVALID"},
      {"refresh without key", tokenRoute(identity_, "key=", refreshBody(token)), "API_KEY_INVALID"},
      {"unknown refresh token", refresh(base64urlEncode(std::string(32, 'x'))), "INVALID_REFRESH_TOKEN"},
      {"malformed refresh token", refresh("abc"), "INVALID_REFRESH_TOKEN"},
      {"NUL in the address", signIn(std::string("owner@clinic.test") + '\0', "right password"), "INVALID_REQUEST"},
      {"NUL in the password", signIn("owner@clinic.test", std::string("right") + '\0' + "password"), "INVALID_REQUEST"},
      {"NUL in the refresh token", refresh(token + "%00"), "INVALID_REQUEST"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.answer.status, 400) << c.why;
    EXPECT_EQ(c.answer.body, (Json{{"error", {{"message", c.message}}}})) << c.why;
  }
}

TEST_F(IdentityRoutesTest, AStrangersFailedSignInsAreThrottledWithoutLockingTheOwnerOut) {
  std::map<std::string, int> answers;
  for (int attempt = 1; attempt <= 50; ++attempt) {
    const IdentityAnswer answer = signIn("owner@clinic.test", "wrong " + std::to_string(attempt), kStranger);
    ++answers[std::to_string(answer.status) + " " + messageOf(answer)];
  }
  // The failure after the free ones still gets the ordinary answer and starts the lock. With 5
  // free failures, for example, 6 attempts would answer 400 and the remaining 44 would answer 429.
  const int failedBeforeTheLock = identity_.config().signInThrottle.freePairFailures + 1;
  EXPECT_EQ(answers, (std::map<std::string, int>{{"400 INVALID_LOGIN_CREDENTIALS", failedBeforeTheLock},
                                                 {"429 TOO_MANY_ATTEMPTS_TRY_LATER", 50 - failedBeforeTheLock}}));
  // The rows share the lock left by the loop. It belongs to the caller and the account together:
  // writing the address in capitals does not escape it, while the same caller at another account
  // and another caller at the same account are unaffected.
  const struct {
    const char* why;
    IdentityAnswer answer;
    int status;
  } cases[] = {
      // The lock answers before the password is checked, so it tells the stranger nothing.
      {"the stranger with the right password", signIn("owner@clinic.test", "right password", kStranger), 429},
      {"the stranger with the address in capitals", signIn("OWNER@clinic.test", "wrong", kStranger), 429},
      {"the stranger at another account", signIn("nobody@clinic.test", "wrong", kStranger), 400},
      {"the owner at home", signIn("owner@clinic.test", "right password", kOwnerHome), 200},
  };
  for (const auto& c : cases) EXPECT_EQ(c.answer.status, c.status) << c.why << " " << c.answer.body.dump();
  // A held-back sign-in says when the lock ends, and the lock holds until then.
  const IdentityAnswer held = signIn("owner@clinic.test", "right password", kStranger);
  ASSERT_TRUE(held.retryAfterSeconds);
  EXPECT_GE(*held.retryAfterSeconds, 1);
  // If the lock had 30 seconds left, the sign-in at 29 would be held and the one at 30 let
  // through. The held attempt in between must not extend the lock, or the last line would fail.
  now_ += *held.retryAfterSeconds - 1;
  EXPECT_EQ(signIn("owner@clinic.test", "right password", kStranger).status, 429);
  now_ += 1;
  EXPECT_EQ(signIn("owner@clinic.test", "right password", kStranger).status, 200);
}

TEST_F(IdentityRoutesTest, RefusalsOfTheServerAreWordedInTheIdentityDialect) {
  // The code of a refusal is turned from camel case to capitals with underscores, bodyTooLarge to
  // BODY_TOO_LARGE, while status and retry time pass through unchanged.
  const struct {
    HttpRefusal refusal;
    Json body;
  } cases[] = {
      {HttpRefusal(503, "unavailable", 5), {{"error", {{"message", "UNAVAILABLE"}}}}},
      {HttpRefusal(413, "bodyTooLarge"), {{"error", {{"message", "BODY_TOO_LARGE"}}}}},
      {HttpRefusal(500, "internalError"), {{"error", {{"message", "INTERNAL_ERROR"}}}}},
  };
  for (const auto& c : cases) {
    const IdentityAnswer answer = identityRefusalAnswer(c.refusal);
    EXPECT_EQ(answer.status, c.refusal.status()) << c.refusal.code();
    EXPECT_EQ(answer.body, c.body) << c.refusal.code();
    EXPECT_EQ(answer.retryAfterSeconds, c.refusal.retryAfterSeconds()) << c.refusal.code();
  }
}

TEST_F(IdentityRoutesTest, APasswordResetAnswersAlikeForEveryAddressAndIsLogged) {
  const std::string known = R"({"requestType":"PASSWORD_RESET","email":"owner@clinic.test"})";
  const std::string unknown = R"({"requestType":"PASSWORD_RESET","email":"nobody@clinic.test"})";
  const IdentityAnswer forKnown = sendOobCodeRoute(identity_, kKeyQuery, known);
  const IdentityAnswer forUnknown = sendOobCodeRoute(identity_, kKeyQuery, unknown);
  EXPECT_EQ(forKnown.status, 200);
  EXPECT_EQ(forUnknown.status, 200);
  // The answer repeats the requested address and gives no hint that it has no account; the
  // difference goes to the log, which names the user id rather than the address.
  EXPECT_EQ(forUnknown.body, (Json{{"email", "nobody@clinic.test"}}));
  EXPECT_EQ(log_, (std::vector<std::string>{"password reset requested for user " + uid_,
                                            "password reset requested for an address without an account"}));
}

TEST_F(IdentityRoutesTest, EveryRefreshHandsOutANewRefreshTokenAndRetiresTheOld) {
  const std::string first = signIn("owner@clinic.test", "right password").body["refreshToken"];
  const IdentityAnswer rotated = refresh(first);
  ASSERT_EQ(rotated.status, 200);
  const std::string second = rotated.body["refresh_token"];
  EXPECT_NE(second, first);
  // The spent record stays in the store under the hex SHA-256 of the token, because a later replay
  // can be recognised only while it is there.
  EXPECT_TRUE(store_->refreshToken(hexOf(sha256(first)))->spent);
  // Only digests are kept.
  EXPECT_EQ(store_->refreshToken(second), std::nullopt);
  EXPECT_TRUE(store_->refreshToken(hexOf(sha256(second))));
  EXPECT_EQ(store_->refreshTokenCount(), 1u);

  // A refresh token lives 90 days, 7776000 seconds. One second before the end the second token
  // still works, and the third starts a lifetime of its own; at exactly 90 days it is refused.
  now_ += 90 * 86400 - 1;
  const std::string third = refresh(second).body["refresh_token"];
  now_ += 90 * 86400;
  EXPECT_EQ(messageOf(refresh(third)), "INVALID_REFRESH_TOKEN");
}

TEST_F(IdentityRoutesTest, ARotatedRefreshTokenPresentedAgainRevokesItsWholeSignIn) {
  const std::string stolen = signIn("owner@clinic.test", "right password").body["refreshToken"];
  const std::string elsewhere = signIn("owner@clinic.test", "right password").body["refreshToken"];
  // The thief refreshes first; the owner's copy comes later.
  const std::string thiefs = refresh(stolen).body["refresh_token"];
  ASSERT_FALSE(thiefs.empty());
  log_.clear();
  EXPECT_EQ(messageOf(refresh(stolen)), "INVALID_REFRESH_TOKEN");
  // This token had not been used yet, but it falls with its family. The refusal writes no second
  // line, as the log check below shows.
  EXPECT_EQ(messageOf(refresh(thiefs)), "INVALID_REFRESH_TOKEN");
  EXPECT_EQ(log_,
            (std::vector<std::string>{
                "a rotated refresh token was presented again: every token of its sign-in is revoked, user " + uid_}));
  // The owner's other sign-in is another family.
  EXPECT_EQ(refresh(elsewhere).status, 200);
}

TEST_F(IdentityRoutesTest, ADisabledUserCanNeitherRefreshNorUseItsTokens) {
  const IdentityAnswer signedIn = signIn("owner@clinic.test", "right password");
  TokenVerifier tokens = verifier();
  const std::string idToken = signedIn.body["idToken"];
  ASSERT_TRUE(tokens.verify(idToken));

  ASSERT_TRUE(identity_.setUserDisabled(uid_, true));
  EXPECT_EQ(messageOf(refresh(signedIn.body["refreshToken"])), "USER_DISABLED");
  EXPECT_EQ(tokens.verify(idToken), std::nullopt);
  EXPECT_EQ(messageOf(signIn("owner@clinic.test", "right password")), "USER_DISABLED");

  ASSERT_TRUE(identity_.setUserDisabled(uid_, false));
  EXPECT_TRUE(tokens.verify(idToken));
  // The refresh refused above must leave the token unspent; had it been rotated, this call would
  // count as a replay and revoke the sign-in.
  EXPECT_EQ(refresh(signedIn.body["refreshToken"]).status, 200);
}

TEST_F(IdentityRoutesTest, ANewSigningKeyIsPublishedAndAcceptedWithoutARestart) {
  // The verifier exists before the second key is added, so accepting the later token shows that it
  // picks up new keys through the identity's key source.
  TokenVerifier tokens = verifier();
  const std::string before = signIn("owner@clinic.test", "right password").body["idToken"];
  identity_.addSigningKey(privateKeyPem(testing::testRsaKey(1)));
  const std::string after = signIn("owner@clinic.test", "right password").body["idToken"];

  std::set<std::string> kids;
  // Kept in a variable because jwks() returns a temporary, and looping over a member of it
  // directly could leave the loop with a dangling reference.
  const Json published = jwks();
  for (const Json& jwk : published["keys"]) kids.insert(jwk["kid"].get<std::string>());
  EXPECT_EQ(kids, (std::set<std::string>{jsonWebKeyThumbprint(testing::testRsaKey(0)),
                                         jsonWebKeyThumbprint(testing::testRsaKey(1))}));
  EXPECT_EQ(parseCompactJws(after)->header["kid"], jsonWebKeyThumbprint(testing::testRsaKey(1)));
  // The newest key is the one that signs and the one whose PEM is given out; the older one stays
  // published so that the token signed before still verifies.
  EXPECT_EQ(identity_.signingKeyPem(), privateKeyPem(testing::testRsaKey(1)));
  EXPECT_TRUE(tokens.verify(before));
  EXPECT_TRUE(tokens.verify(after));
}

TEST_F(IdentityRoutesTest, AddsAccountsUnderFreeWellFormedAddressesOnly) {
  // The variant comparison checks the kind as well as the value, so a uid returned by mistake also
  // fails. This address differs from the fixture's only in case and counts as taken.
  EXPECT_EQ(identity_.addUser("OWNER@clinic.test", "other"),
            (std::variant<std::string, NewUserRefusal>(NewUserRefusal::emailTaken)));
  EXPECT_EQ(identity_.addUser("owner.clinic.test", "pw"),
            (std::variant<std::string, NewUserRefusal>(NewUserRefusal::invalidEmail)));
  EXPECT_EQ(identity_.addUser("new@clinic.test", ""),
            (std::variant<std::string, NewUserRefusal>(NewUserRefusal::emptyPassword)));
  const auto added = identity_.addUser("new@clinic.test", "pw");
  ASSERT_TRUE(std::holds_alternative<std::string>(added));
  EXPECT_EQ(std::get<std::string>(added).size(), 28u);
  EXPECT_EQ(store_->userByUid(std::get<std::string>(added))->email, "new@clinic.test");
}

TEST(BuiltinIdentity, MakesItsSigningKeyAtInitAndKeepsItsPemForTheNextStart) {
  const auto store = std::make_shared<MemoryIdentityStore>();
  BuiltinIdentity first(testConfig(), store, [] { return kStart; });
  first.init();
  const EvpPkeyPtr key = readPrivateKeyPem(first.signingKeyPem());
  ASSERT_TRUE(key);
  EXPECT_EQ(EVP_PKEY_get_bits(key.get()), 2048);

  BuiltinIdentity second(testConfig(), store, [] { return kStart; });
  // Given that PEM, another instance publishes an identical key document, so tokens signed before
  // a restart still match a published key.
  second.init(first.signingKeyPem());
  EXPECT_EQ(second.keysDocument(), first.keysDocument());
  EXPECT_THROW(second.init("not a key"), std::invalid_argument);
}

TEST(BuiltinIdentity, RefusesALifetimeTheDeviceWouldRefuse) {
  // The values lie just outside the range deviceRefusal accepts, 61 to 3600 seconds. The
  // constructor itself throws, so such a configuration cannot issue a token.
  for (const std::int64_t lifetime : {60, 3601}) {
    BuiltinIdentityConfig config = testConfig();
    config.tokenLifetimeSeconds = lifetime;
    EXPECT_THROW(BuiltinIdentity(config, std::make_shared<MemoryIdentityStore>(), [] { return kStart; }),
                 std::invalid_argument)
        << lifetime;
  }
}

}  // namespace identity_routes_test
}  // namespace carvelo::service
