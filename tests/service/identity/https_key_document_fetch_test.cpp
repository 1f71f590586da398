/*
 * Runs the HTTPS client against a test server whose certificate comes from a certificate authority
 * made for the test. The fixture issues the server's certificate, and a PEM file of the authority
 * makes the client trust it. The tests publish a key document, fetch it with httpsGet or through
 * the function that httpsKeyDocumentFetch returns, and check the body, the cache lifetime, the
 * refusal of untrusted servers, the size limit and the log line of a failed fetch.
 */
#include "service/identity/https_key_document_fetch.h"

#include "service/data_folder/temporary_folder.h"
#include "service/http/https_get.h"
#include "service/identity/remote_key_source.h"
#include "service/identity/test_key_server.h"
#include "service/support/test_certificates.h"
#include "test_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace carvelo::testing {
namespace https_key_document_fetch_test {

using service::HttpsGetOptions;
using service::testing::jwksOf;
using service::testing::TestCertificateAuthority;
using service::testing::TestKeyServer;
using service::testing::testRsaKey;

class HttpsKeyDocumentFetchTest : public ::testing::Test {
 protected:
  // Options that trust the test CA and nothing else.
  HttpsGetOptions trustingTheTestCa() {
    const auto file = folder_.path() / "test-ca.pem";
    service::testing::writePemFile(file, authority_.certificatePem());
    HttpsGetOptions options;
    options.caFile = file;
    return options;
  }

  // keys_ takes its certificate from authority_ and its path from folder_, so both must be
  // declared before it; destruction in reverse order keeps the folder until the server is gone.
  TemporaryFolder folder_;
  TestCertificateAuthority authority_;
  TestKeyServer keys_{authority_.issueServiceCertificate(), folder_.path()};
};

TEST_F(HttpsKeyDocumentFetchTest, ReadsTheDocumentAndItsCacheControl) {
  const std::string document = jwksOf({{"k1", testRsaKey(0)}});
  keys_.publish(document, "public, max-age=600");

  const service::HttpsGetOutcome outcome = service::httpsGet(keys_.url(), trustingTheTestCa());
  ASSERT_TRUE(outcome.answer) << outcome.failure;
  EXPECT_EQ(outcome.answer->status, 200);
  EXPECT_EQ(Json::parse(outcome.answer->body), Json::parse(document));
  EXPECT_EQ(outcome.answer->cacheControl, "public, max-age=600");

  // httpsKeyDocumentFetch returns a callable, and the trailing () runs it; both ways must deliver
  // the same body and Cache-Control value.
  const auto fetched = service::httpsKeyDocumentFetch(keys_.url(), trustingTheTestCa())();
  ASSERT_TRUE(fetched);
  EXPECT_EQ(Json::parse(fetched->body), Json::parse(document));
  EXPECT_EQ(fetched->cacheControl, "public, max-age=600");
}

TEST_F(HttpsKeyDocumentFetchTest, TheKeySourceKeepsTheFetchedKeysForTheirMaxAge) {
  keys_.publish(jwksOf({{"k1", testRsaKey(0)}}), "public, max-age=120");
  std::int64_t now = 1'800'000'000;
  service::RemoteKeySource source(service::httpsKeyDocumentFetch(keys_.url(), trustingTheTestCa()),
                                  [&now] { return now; });
  EXPECT_NE(source.find("k1"), nullptr);
  EXPECT_EQ(keys_.fetches(), 1);
  // With max-age=120 the keys are held at 119 seconds and are stale at exactly 120, so the age
  // limit itself no longer counts as fresh. The clock is a local variable, so no real time has to
  // pass.
  now += 119;
  EXPECT_NE(source.find("k1"), nullptr);
  EXPECT_EQ(keys_.fetches(), 1) << "kept within its max-age";
  now += 1;
  EXPECT_NE(source.find("k1"), nullptr);
  EXPECT_EQ(keys_.fetches(), 2) << "fetched again once its max-age is over";
}

TEST_F(HttpsKeyDocumentFetchTest, RefusesAServerItCannotTrust) {
  keys_.publish(jwksOf({{"k1", testRsaKey(0)}}), "max-age=600");
  TestCertificateAuthority another("Another CA");
  TemporaryFolder otherFolder;
  // The authority is the trusted one here, so the host name alone can cause the refusal.
  TestKeyServer misnamed(authority_.issueServerCertificate({"keys.elsewhere.test"}, {}, 7), otherFolder.path());
  const auto anotherCaFile = folder_.path() / "another-ca.pem";
  service::testing::writePemFile(anotherCaFile, another.certificatePem());
  // Left without a caFile, these options fall back to the system's store.
  HttpsGetOptions systemStore;
  HttpsGetOptions anotherCa;
  anotherCa.caFile = anotherCaFile;
  struct Case {
    const char* what;
    std::string url;
    HttpsGetOptions options;
  };
  const std::vector<Case> cases = {
      {"the system's store does not hold the test CA", keys_.url(), systemStore},
      {"a CA file of another authority", keys_.url(), anotherCa},
      {"a trusted certificate for another name", misnamed.url(), trustingTheTestCa()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const service::HttpsGetOutcome outcome = service::httpsGet(c.url, c.options);
    EXPECT_FALSE(outcome.answer);
    EXPECT_NE(outcome.failure.find("certificate is not trusted"), std::string::npos) << outcome.failure;
  }
  EXPECT_EQ(keys_.fetches(), 0) << "no request was sent";
}

TEST_F(HttpsKeyDocumentFetchTest, RefusesAnAnswerLargerThanItsLimit) {
  const auto documentOf = [](std::size_t padding) {
    return Json{{"keys", Json::array()}, {"padding", std::string(padding, 'x')}}.dump();
  };
  const std::string small = documentOf(1000);
  struct Case {
    std::string document;
    std::size_t limit;
    bool read;
  };
  // The limit is inclusive: a body of exactly small.size() bytes is read, and a limit one byte
  // lower refuses it. The last row puts 1 MiB of padding plus the JSON around it above the default
  // limit.
  const std::vector<Case> cases = {
      {small, small.size(), true},
      {small, small.size() - 1, false},
      {documentOf(1024 * 1024), HttpsGetOptions().bodyLimit, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.document.size()) + " bytes, limit " + std::to_string(c.limit));
    keys_.publish(c.document, "");
    HttpsGetOptions options = trustingTheTestCa();
    options.bodyLimit = c.limit;
    const service::HttpsGetOutcome outcome = service::httpsGet(keys_.url(), options);
    EXPECT_EQ(outcome.answer.has_value(), c.read) << outcome.failure;
    if (c.read) {
      EXPECT_EQ(outcome.answer->body, c.document);
    }
  }
}

TEST_F(HttpsKeyDocumentFetchTest, AnAnswerOtherThan200IsNoDocumentAndIsLogged) {
  std::vector<std::string> log;
  const std::string missing = keys_.url() + "-missing";
  // An answer arrives, but its status makes the fetch return nothing and write one log line, which
  // names the URL and the status.
  const auto fetched = service::httpsKeyDocumentFetch(missing, trustingTheTestCa(),
                                                      [&log](std::string_view line) { log.emplace_back(line); })();
  EXPECT_FALSE(fetched);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0],
            "the identity keys were not fetched from " + missing + ": the answer was status 404; the keys held stay.");
}

}  // namespace https_key_document_fetch_test
}  // namespace carvelo::testing
