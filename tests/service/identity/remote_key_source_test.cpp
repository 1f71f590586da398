/*
 * Checks when a key source fetches its document again, and what it serves when a fetch fails. The
 * fixture's source calls back into the test for both the document and the time, so a test changes
 * `published_` or `now_` between lookups and reads the effect from `fetches_`. The last fixture
 * test puts a source behind a token verifier, and a separate table covers reading max-age.
 */
#include "service/identity/remote_key_source.h"

#include "service/identity/json_web_key.h"
#include "service/identity/token_verifier.h"
#include "test_keys.h"

#include <gtest/gtest.h>

namespace carvelo::service {
namespace remote_key_source_test {

using testing::jwksOf;
using testing::testRsaKey;

constexpr std::int64_t kStart = 1'800'000'000;

class RemoteKeySourceTest : public ::testing::Test {
 protected:
  std::int64_t now_ = kStart;
  int fetches_ = 0;
  std::optional<KeyDocumentResponse> published_ =
      KeyDocumentResponse{jwksOf({{"k1", testRsaKey(0)}}), "public, max-age=600"};
  // Both callbacks read the members at the time of the call, so later changes to the document or
  // clock reach the source without rebuilding it.
  RemoteKeySource source_{[this] {
                            ++fetches_;
                            return published_;
                          },
                          [this] { return now_; }};
};

TEST_F(RemoteKeySourceTest, KeepsTheDocumentForItsMaxAge) {
  EXPECT_NE(source_.find("k1"), nullptr);
  // With a max-age of 600 the document still serves at 599 seconds and is fetched again at 600.
  now_ = kStart + 599;
  EXPECT_NE(source_.find("k1"), nullptr);
  EXPECT_EQ(fetches_, 1);
  now_ = kStart + 600;
  EXPECT_NE(source_.find("k1"), nullptr);
  EXPECT_EQ(fetches_, 2);
}

TEST_F(RemoteKeySourceTest, FetchesANewKeyOnAnUnknownKidAtMostOnceAMinute) {
  ASSERT_NE(source_.find("k1"), nullptr);
  // Only 30 seconds after the first fetch, an unknown kid is answered from the keys held.
  now_ = kStart + 30;
  EXPECT_EQ(source_.find("k2"), nullptr);
  EXPECT_EQ(fetches_, 1);

  published_->body = jwksOf({{"k1", testRsaKey(0)}, {"k2", testRsaKey(1)}});
  now_ = kStart + 60;
  EXPECT_NE(source_.find("k2"), nullptr);
  // The lookup of k2 has just fetched, so k3 causes no fetch now, nor at 119, which is 59 seconds
  // later.
  EXPECT_EQ(source_.find("k3"), nullptr);
  now_ = kStart + 119;
  EXPECT_EQ(source_.find("k3"), nullptr);
  EXPECT_EQ(fetches_, 2);
}

TEST_F(RemoteKeySourceTest, AFailedOrMalformedFetchKeepsTheKeysHeld) {
  ASSERT_NE(source_.find("k1"), nullptr);
  // An empty response stands for a failed fetch; k1 must still be found though its max-age has run
  // out.
  published_.reset();
  now_ = kStart + 600;
  EXPECT_NE(source_.find("k1"), nullptr);
  published_ = KeyDocumentResponse{"<html>", ""};
  // A minute after the failed attempt another is made, so the three fetches fall at 0, 600 and 660
  // seconds.
  now_ = kStart + 660;
  EXPECT_NE(source_.find("k1"), nullptr);
  EXPECT_EQ(fetches_, 3);
}

TEST_F(RemoteKeySourceTest, TheVerifierAcceptsTokensOfAKeyPublishedAfterItStarted) {
  const std::shared_ptr<RemoteKeySource> keys =
      std::make_shared<RemoteKeySource>([this] { return published_; }, [this] { return now_; });
  TokenVerifier verifier({"https://issuer.test/p", "project-p"}, keys, [this] { return now_; });
  const Json claims{
      {"iss", "https://issuer.test/p"}, {"aud", "project-p"}, {"sub", "u"}, {"iat", kStart}, {"exp", kStart + 3600}};
  const std::string token = testing::signedToken(Json{{"alg", "RS256"}, {"kid", "k2"}}, claims, testRsaKey(1));
  // This first lookup fetches a document without k2. The refusal must not stick to the token,
  // which is accepted once a fetch is allowed 60 seconds later.
  EXPECT_EQ(verifier.verify(token), std::nullopt);
  published_->body = jwksOf({{"k2", testRsaKey(1)}});
  now_ = kStart + 60;
  EXPECT_TRUE(verifier.verify(token));
}

TEST(MaxAge, ReadsTheDirectiveAmongOthers) {
  const struct {
    const char* header;
    std::optional<std::int64_t> seconds;
  } cases[] = {{"public, max-age=19302, must-revalidate, no-transform", 19302},
               {"MAX-AGE=5", 5},
               {"no-cache", std::nullopt},
               {"max-age=", std::nullopt},
               {"max-age=-1", std::nullopt},
               {"", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(maxAgeOf(c.header), c.seconds) << c.header;
}

}  // namespace remote_key_source_test
}  // namespace carvelo::service
