/*
 * Exercises OfflineGrantEndpoint against a scripted HTTP client and a token double, checking the
 * requests it builds and the failures it reports. A test queues answers in http_, starts a call
 * through endpoint() and waits for the future on the event loop. Answers have to be queued before
 * the call that consumes them, in the order of the calls. Failures come out of the wait as
 * exceptions, which refusalOf and failureOf turn into values that can be compared.
 */
#include "data/hosted/offline_grant_endpoint.h"

#include "data/auth/offline_grant_exception.h"
#include "data/hosted/event_loop_wait.h"
#include "data/hosted/scripted_http_client.h"
#include "data/hosted/sync_http_exception.h"
#include "support/pending_result.h"

#include <gtest/gtest.h>

namespace carvelo::testing {
namespace offline_grant_endpoint_test {

const QString kTill = QStringLiteral("till-1");
const QString kShop = QStringLiteral("shop-1");
const QString kUser = QStringLiteral("user-1");

class TokenDouble : public IdentityTokenProvider {
 public:
  QString token = QStringLiteral("id-token");
  // While empty, idToken answers at once with token; once emplaced, callers get a future that
  // stays open until the test completes it.
  std::optional<PendingResult<QString>> held;
  QFuture<QString> idToken() override { return held ? held->future() : readyFuture(token); }
};

// Holds exactly the eight members an accepted answer has, with ids equal to kUser, kShop and
// kTill, so a case only needs to change the one thing it is about.
Json evidenceBody() {
  Json body = Json::object();
  body["uid"] = "user-1";
  body["shopId"] = "shop-1";
  body["deviceId"] = "till-1";
  body["role"] = "cashier";
  body["authEpoch"] = 2;
  body["policyVersion"] = 1;
  body["active"] = true;
  body["serverTime"] = 1765000000;
  return body;
}

// Returns the refusal's code, or a null string when the call succeeds. Qt treats null and empty
// strings as equal, so success matches a "" in a case table. Exceptions of other types pass
// through and fail the test.
template <typename T>
QString refusalOf(QFuture<T> future) {
  try {
    awaitOnEventLoop(std::move(future));
  } catch (const OfflineGrantException& refusal) {
    return refusal.code();
  }
  return {};
}

// E is named by the caller and T is deduced from the future. The failure is returned as a copy,
// because the caught reference ends with the handler.
template <typename E, typename T>
E failureOf(QFuture<T> future) {
  try {
    awaitOnEventLoop(std::move(future));
  } catch (const E& failure) {
    return failure;
  }
  // Reached only when the call succeeded; throwing makes the missing failure fail the test even
  // where the caller ignores the return value.
  throw std::logic_error("The expected failure did not happen.");
}

class OfflineGrantEndpointTest : public ::testing::Test {
 protected:
  // The time limit's timer needs the application's event loop from the moment it starts.
  void SetUp() override { ensureApplication(); }

  // Builds a new endpoint per call over the same tokens_ and http_, so the recorded requests add
  // up across calls. Used inside one expression with the wait, the temporary endpoint lives until
  // the future has finished.
  OfflineGrantEndpoint endpoint(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    return OfflineGrantEndpoint(QUrl(QStringLiteral("https://api.carvelo.test/base/")), tokens_, http_, limit);
  }

  TokenDouble tokens_;
  ScriptedHttpClient http_;
};

TEST_F(OfflineGrantEndpointTest, SendsTheGrantAndEvidenceRequestsAsTheServiceExpectsThem) {
  http_.respond(200, "{\"v\":1}");
  http_.respondJson(200, evidenceBody());
  EXPECT_EQ(awaitOnEventLoop(endpoint().fetch(kTill, kShop)), "{\"v\":1}");
  const AuthenticatedAuthorizationEvidence evidence = awaitOnEventLoop(endpoint().fetchEvidence(kTill, kShop, kUser));
  EXPECT_EQ(evidence.role, "cashier");
  EXPECT_EQ(evidence.authEpoch, 2);
  EXPECT_EQ(evidence.serverTime, 1765000000);
  EXPECT_TRUE(evidence.active);

  const QList<HttpRequest> requests = http_.requests();
  ASSERT_EQ(requests.size(), 2);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].url.toString(), "https://api.carvelo.test/base/v1/shops/shop-1/authorization/offline-grant");
  EXPECT_EQ(requests[0].body, R"({"deviceId":"till-1"})");
  EXPECT_EQ(requests[1].method, "GET");
  EXPECT_EQ(requests[1].url.toString(),
            "https://api.carvelo.test/base/v1/shops/shop-1/authorization/evidence?deviceId=till-1");
  EXPECT_TRUE(requests[1].body.isEmpty());
  EXPECT_EQ(headerValue(requests[1].headers, "Cache-Control"), "no-cache, no-store");
  // Only the evidence request forbids caching; the grant request carries no such header at all.
  EXPECT_FALSE(headerValue(requests[0].headers, "Cache-Control").has_value());
  for (const HttpRequest& request : requests) {
    EXPECT_EQ(headerValue(request.headers, "Authorization"), "Bearer id-token");
    EXPECT_EQ(headerValue(request.headers, "Accept"), "application/json");
    EXPECT_EQ(headerValue(request.headers, "Content-Type"), "application/json");
    EXPECT_FALSE(request.followRedirects);
    EXPECT_EQ(request.maxBodyBytes, 16384);
    // At most, not equal: the limit also covers the wait for the token, so the request need not
    // get the full 30 seconds.
    EXPECT_LE(request.totalTimeout, std::chrono::seconds(30));
  }
}

TEST_F(OfflineGrantEndpointTest, EvidenceIsExactlyEightMembersOfAnActiveMembershipOfThisDevice) {
  struct Case {
    const char* what;
    std::function<void(Json&)> change;
    const char* code;
  };
  // A body of the wrong shape or range gives malformedEvidence, while a well-formed one that names
  // another device, user or shop gives bindingMismatch. 9007199254740992 is 2^53, the first
  // integer that a double cannot tell from its successor.
  const Case cases[] = {
      {"as answered", [](Json&) {}, ""},
      {"active false", [](Json& body) { body["active"] = false; }, "malformedEvidence"},
      {"a ninth member", [](Json& body) { body["extra"] = 1; }, "malformedEvidence"},
      {"no serverTime", [](Json& body) { body.erase("serverTime"); }, "malformedEvidence"},
      {"an unknown role", [](Json& body) { body["role"] = "auditor"; }, "malformedEvidence"},
      {"policy version 0", [](Json& body) { body["policyVersion"] = 0; }, "malformedEvidence"},
      {"a negative epoch", [](Json& body) { body["authEpoch"] = -1; }, "malformedEvidence"},
      {"a server time of 2^53", [](Json& body) { body["serverTime"] = 9007199254740992; }, "malformedEvidence"},
      {"a server time as text", [](Json& body) { body["serverTime"] = "1765000000"; }, "malformedEvidence"},
      {"active as 1", [](Json& body) { body["active"] = 1; }, "malformedEvidence"},
      {"a list", [](Json& body) { body = Json::array({body}); }, "malformedEvidence"},
      {"another device", [](Json& body) { body["deviceId"] = "till-2"; }, "bindingMismatch"},
      {"another user", [](Json& body) { body["uid"] = "user-2"; }, "bindingMismatch"},
      {"another business", [](Json& body) { body["shopId"] = "shop-2"; }, "bindingMismatch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh body per case keeps one case's change out of the next.
    Json body = evidenceBody();
    c.change(body);
    http_.respondJson(200, body);
    EXPECT_EQ(refusalOf(endpoint().fetchEvidence(kTill, kShop, kUser)), QString::fromLatin1(c.code));
  }
  // Text cut off in the middle cannot be built as a Json value, so it is queued as raw bytes.
  http_.respond(200, "{\"uid\":");
  EXPECT_EQ(refusalOf(endpoint().fetchEvidence(kTill, kShop, kUser)), "malformedEvidence");
}

TEST_F(OfflineGrantEndpointTest, AnAnswerOverTheCapIsMalformedAndRefusalsCarryTheServiceCode) {
  // 16385 bytes is one more than the 16384 the requests set as maxBodyBytes.
  http_.respond(200, QByteArray(16385, 'x'));
  EXPECT_EQ(refusalOf(endpoint().fetch(kTill, kShop)), "malformed");
  // The size counts before the status: an oversized 403 is reported as malformed, not as an HTTP
  // failure, and with the plain code even on the evidence call.
  http_.respond(403, QByteArray(16385, 'x'));
  EXPECT_EQ(refusalOf(endpoint().fetchEvidence(kTill, kShop, kUser)), "malformed");

  // The service's code is read from detail.code in the body and travels in the exception next to
  // the status.
  http_.respondJson(403, Json::parse(R"({"detail":{"code":"memberInactive"}})"));
  const auto refused = failureOf<SyncHttpException>(endpoint().fetch(kTill, kShop));
  EXPECT_EQ(refused.status(), 403);
  EXPECT_EQ(refused.code(), QStringLiteral("memberInactive"));
  // A redirect is an answer, never followed.
  http_.respond(302, {}, {{"Location", "https://elsewhere.carvelo.test/"}});
  const auto redirected = failureOf<SyncHttpException>(endpoint().fetch(kTill, kShop));
  EXPECT_EQ(redirected.status(), 302);
  // The redirect has an empty body, so there is a status to report but no service code.
  EXPECT_FALSE(redirected.code().has_value());
  // Four calls made four requests; following the redirect would have added a fifth.
  EXPECT_EQ(http_.requests().size(), 4);
}

TEST_F(OfflineGrantEndpointTest, ArgumentsAndTheTokenAreCheckedBeforeAnythingIsSent) {
  const QString tooLong(81, QLatin1Char('d'));
  // Each pair has one bad side: a space, 81 characters, a dot, or nothing at all. The other side
  // is a valid constant, so both arguments are shown to be checked.
  for (const auto& [device, shop] : {std::pair{QStringLiteral("bad id"), kShop}, std::pair{tooLong, kShop},
                                     std::pair{kTill, QStringLiteral("shop.1")}, std::pair{kTill, QString()}}) {
    EXPECT_EQ(failureOf<ArgumentError>(endpoint().fetch(device, shop)).message(), "Invalid grant binding.");
  }
  // Device and shop are valid here, so the refusal can only be about the user id: empty, with a
  // slash, or 129 characters long.
  for (const QString& uid : {QString(), QStringLiteral("user/1"), QString(129, QLatin1Char('u'))}) {
    EXPECT_EQ(failureOf<ArgumentError>(endpoint().fetchEvidence(kTill, kShop, uid)).message(),
              "Invalid evidence identity.");
  }
  // The token becomes part of the Authorization header, where a line break would end the header
  // line; an empty token is refused with the same message.
  for (const QString& token : {QString(), QStringLiteral("id\ntoken"), QStringLiteral("id\rtoken")}) {
    tokens_.token = token;
    EXPECT_EQ(failureOf<StateError>(endpoint().fetch(kTill, kShop)).message(), "A current identity token is required.");
  }
  // Covers all three loops above: none of the refused calls reached the HTTP client.
  EXPECT_TRUE(http_.requests().isEmpty());
}

TEST_F(OfflineGrantEndpointTest, TheTimeLimitCoversWaitingForTheToken) {
  // This result is never completed, so the one millisecond limit is the only thing that can end
  // the call.
  tokens_.held.emplace();
  failureOf<HttpTimeoutException>(endpoint(std::chrono::milliseconds(1)).fetch(kTill, kShop));
  EXPECT_TRUE(http_.requests().isEmpty());
}

TEST_F(OfflineGrantEndpointTest, OnlyAnHttpsAddressWithAHostAndNothingElseIsTrusted) {
  // Each address breaks one rule: plain http, a user name, a query, a fragment, and a missing
  // host. A path is allowed, as the fixture's own address ends in /base/.
  for (const char* address : {"http://api.carvelo.test", "https://user@api.carvelo.test",
                              "https://api.carvelo.test/?q=1", "https://api.carvelo.test/#top", "https:///v1"}) {
    SCOPED_TRACE(address);
    try {
      OfflineGrantEndpoint(QUrl(QString::fromLatin1(address)), tokens_, http_);
      ADD_FAILURE() << "accepted";
    } catch (const ArgumentError& error) {
      EXPECT_EQ(error.message(), "Offline grants require a trusted HTTPS endpoint.");
    }
  }
}

}  // namespace offline_grant_endpoint_test
}  // namespace carvelo::testing
