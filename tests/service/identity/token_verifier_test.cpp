/*
 * Checks which identity tokens a verifier accepts, using tokens signed on the spot with the test
 * keys. Each refused token departs from a good one in a named way, and the accepted ones sit at
 * the limits of the rules. The remaining tests change the key set, clock or disabled users behind
 * a living verifier, to show which results it keeps and which conditions it asks about again.
 */
#include "service/identity/token_verifier.h"

#include "core/support/base64url.h"
#include "service/identity/signing_key_source.h"
#include "test_keys.h"

#include <openssl/hmac.h>

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace carvelo::service {
namespace token_verifier_test {

using testing::signedText;
using testing::signedToken;
using testing::testRsaKey;

constexpr std::int64_t kNow = 1'800'000'000;
const std::string kIssuer = "https://securetoken.carvelo.test/carvelo-prod";
const std::string kAudience = "carvelo-prod";

// Passing the key through its public PEM text drops the private half, so the verifier works with
// no more than a service would publish.
SharedKey publicHalf(EVP_PKEY* key) { return shareKey(readPublicKeyPem(publicKeyPem(key))); }

KeySet keysOf(std::initializer_list<std::pair<const char*, EVP_PKEY*>> entries) {
  KeySet set;
  for (const auto& [kid, key] : entries) set.add(kid, publicHalf(key));
  return set;
}

// 128 characters of two bytes each.
const std::string kAccentedUid = [] {
  std::string uid;
  // The text is 256 bytes long, so a limit of 128 that counted bytes instead of characters would
  // wrongly refuse it.
  for (int i = 0; i < 128; ++i) uid += "\xC3\xA9";
  return uid;
}();

// The classic confusion: HS256 keyed with the RSA public key's PEM text.
std::string hs256Token(const Json& header, const Json& claims) {
  const std::string input = base64urlEncode(header.dump()) + "." + base64urlEncode(claims.dump());
  const std::string secret = publicKeyPem(testRsaKey(0));
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  // A verifier that took the algorithm from the header and used its key's PEM text as the secret
  // would compute this same MAC and accept the token.
  HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
       reinterpret_cast<const unsigned char*>(input.data()), input.size(), mac, &length);
  return input + "." + base64urlEncode(std::string(reinterpret_cast<const char*>(mac), length));
}

Json header(const char* kid = "k1") { return Json{{"alg", "RS256"}, {"kid", kid}, {"typ", "JWT"}}; }

// Valid for one hour, from 10 seconds before `kNow` to 3590 after it; the expiry test below counts
// on that end.
Json claims() {
  return Json{{"iss", kIssuer}, {"aud", kAudience}, {"sub", "user-1"}, {"iat", kNow - 10}, {"exp", kNow + 3590}};
}

// Takes the object by value, so the change stays in the returned copy and calls can be nested
// around a fresh `claims()` or `header()`.
Json with(Json value, const char* name, Json member) {
  value[name] = std::move(member);
  return value;
}

Json without(Json value, const char* name) {
  value.erase(name);
  return value;
}

// The verifier shares `keys_` with the test and reads `now_` and `disabled_` through callbacks, so
// a test can change all three between two calls to `verify`.
class TokenVerifierTest : public ::testing::Test {
 protected:
  std::int64_t now_ = kNow;
  std::set<std::string> disabled_;
  std::shared_ptr<KeySetSource> keys_ = std::make_shared<KeySetSource>(keysOf({{"k1", testRsaKey(0)}}));
  TokenVerifier verifier_{TokenVerifierConfig{kIssuer, kAudience}, keys_, [this] { return now_; },
                          [this](std::string_view uid) { return disabled_.contains(std::string(uid)); }};
};

TEST_F(TokenVerifierTest, RefusesEveryTokenThatBreaksARule) {
  const std::string good = signedToken(header(), claims(), testRsaKey(0));
  // The header and claims parts without the signature, as the signature was computed over them.
  const std::string input = good.substr(0, good.rfind('.'));
  // The times are the first values refused: an expiry 30 seconds past, where 29 is still accepted
  // below, and an issue time 61 seconds ahead, where 60 is accepted. Most other rows are signed by
  // the right key, so the signature is not what gets them refused.
  const struct {
    const char* why;
    std::string token;
  } cases[] = {
      {"expired beyond the leeway", signedToken(header(), with(claims(), "exp", kNow - 30), testRsaKey(0))},
      {"issued in the future", signedToken(header(), with(claims(), "iat", kNow + 61), testRsaKey(0))},
      {"wrong issuer", signedToken(header(), with(claims(), "iss", "https://other/carvelo-prod"), testRsaKey(0))},
      {"wrong audience", signedToken(header(), with(claims(), "aud", "carvelo-staging"), testRsaKey(0))},
      {"audience list", signedToken(header(), with(claims(), "aud", Json::array({kAudience})), testRsaKey(0))},
      {"alg none", signedToken(Json{{"alg", "none"}, {"kid", "k1"}}, claims(), nullptr)},
      {"alg none with a signature", signedToken(with(header(), "alg", "none"), claims(), testRsaKey(0))},
      {"HS256", hs256Token(with(header(), "alg", "HS256"), claims())},
      {"RS512", signedToken(with(header(), "alg", "RS512"), claims(), testRsaKey(0))},
      {"unknown kid", signedToken(header("k9"), claims(), testRsaKey(0))},
      {"no kid", signedToken(without(header(), "kid"), claims(), testRsaKey(0))},
      {"critical extension", signedToken(with(header(), "crit", Json::array({"b64"})), claims(), testRsaKey(0))},
      {"signed by another key", signedToken(header(), claims(), testRsaKey(1))},
      {"claims changed after signing", input.substr(0, input.find('.') + 1) +
                                           base64urlEncode(with(claims(), "sub", "user-2").dump()) +
                                           good.substr(good.rfind('.'))},
      {"empty subject", signedToken(header(), with(claims(), "sub", ""), testRsaKey(0))},
      {"subject of 129 characters", signedToken(header(), with(claims(), "sub", std::string(129, 'u')), testRsaKey(0))},
      {"subject not text", signedToken(header(), with(claims(), "sub", 7), testRsaKey(0))},
      {"no expiry", signedToken(header(), without(claims(), "exp"), testRsaKey(0))},
      {"expiry as text", signedToken(header(), with(claims(), "exp", std::to_string(kNow + 60)), testRsaKey(0))},
      {"issued-at as a fraction", signedToken(header(), with(claims(), "iat", kNow + 0.5), testRsaKey(0))},
      {"two parts", input},
      {"four parts", good + ".e30"},
      {"empty signature", input + "."},
      {"header not base64url", "e30*." + good.substr(good.find('.') + 1)},
      {"header not an object", base64urlEncode("[]") + good.substr(good.find('.'))},
      {"header not JSON", base64urlEncode("{alg") + good.substr(good.find('.'))},
      {"repeated subject",
       signedText(header().dump(),
                  R"({"iss":")" + kIssuer + R"(","aud":"carvelo-prod","sub":"user-1","sub":"admin",)" +
                      R"("iat":1799999990,"exp":1800003590})",
                  testRsaKey(0))},
      {"longer than 32768 characters",
       signedToken(header(), with(claims(), "pad", std::string(kMaxIdentityTokenLength, 'x')), testRsaKey(0))},
      {"empty", ""},
  };
  // Refusal gives no reason, so the row's text is what tells a failing case apart.
  for (const auto& c : cases) EXPECT_EQ(verifier_.verify(c.token), std::nullopt) << c.why;
}

TEST_F(TokenVerifierTest, AcceptsTokensAtTheEdgesOfEveryRule) {
  // Each row is the accepted neighbour of a refused one: 128 characters against 129, 29 seconds
  // past expiry against 30, and 60 seconds ahead against 61.
  const struct {
    const char* why;
    Json claims;
    std::string uid;
  } cases[] = {
      {"a plain token", claims(), "user-1"},
      {"expired within the leeway", with(claims(), "exp", kNow - 29), "user-1"},
      {"issued within the leeway", with(claims(), "iat", kNow + 60), "user-1"},
      {"subject of 128 characters", with(claims(), "sub", std::string(128, 'u')), std::string(128, 'u')},
      {"subject of 128 two-byte characters", with(claims(), "sub", kAccentedUid), kAccentedUid},
  };
  for (const auto& c : cases) {
    const std::optional<VerifiedIdentity> identity = verifier_.verify(signedToken(header(), c.claims, testRsaKey(0)));
    ASSERT_TRUE(identity) << c.why;
    EXPECT_EQ(identity->uid, c.uid) << c.why;
    // The identity carries the claim as written; the leeway is not added to it.
    EXPECT_EQ(identity->expiresAt, c.claims["exp"].get<std::int64_t>()) << c.why;
  }
}

TEST_F(TokenVerifierTest, PicksUpANewSigningKeyWithoutARestart) {
  const std::string token = signedToken(header("k2"), claims(), testRsaKey(1));
  // The verifier must not remember this refusal, since the very same token has to pass once its
  // key arrives.
  EXPECT_EQ(verifier_.verify(token), std::nullopt);
  keys_->replace(keysOf({{"k1", testRsaKey(0)}, {"k2", testRsaKey(1)}}));
  EXPECT_TRUE(verifier_.verify(token));
}

TEST_F(TokenVerifierTest, KeepsAVerifiedTokenUntilItExpires) {
  const std::string token = signedToken(header(), claims(), testRsaKey(0));
  ASSERT_TRUE(verifier_.verify(token));
  // Without its key only the kept verification can accept the token again.
  keys_->replace(KeySet{});
  EXPECT_TRUE(verifier_.verify(token));
  // Rightly signed but not verified before, this token finds no key, which shows that what is kept
  // belongs to one token and not to the key that signed it.
  EXPECT_EQ(verifier_.verify(signedToken(header(), with(claims(), "sub", "user-2"), testRsaKey(0))), std::nullopt);
  // Expiry at 3590 plus the leeway of 30 gives the first second at which the kept verification no
  // longer counts.
  now_ = kNow + 3590 + 30;
  EXPECT_EQ(verifier_.verify(token), std::nullopt);
}

TEST_F(TokenVerifierTest, RefusesADisabledUsersTokenThoughItWasVerifiedBefore) {
  const std::string token = signedToken(header(), claims(), testRsaKey(0));
  ASSERT_TRUE(verifier_.verify(token));
  // The token itself is unchanged and was accepted a moment ago, so the user check has to run on
  // kept verifications too.
  disabled_.insert("user-1");
  EXPECT_EQ(verifier_.verify(token), std::nullopt);
  // The refusal is not stored with the token: once the user is enabled again it passes.
  disabled_.clear();
  EXPECT_TRUE(verifier_.verify(token));
}

}  // namespace token_verifier_test
}  // namespace carvelo::service
