/*
 * Tests SyncTransport against a scripted HTTP client and a fixed token provider, so no network is
 * involved. The tests follow a request in the order it is made: construction checks the address
 * and the ids, argument checks come before the token, the token and body size are checked before
 * sending, and the answer is turned into a JSON object or a failure. The fixture's client records
 * what was sent, which lets a test show that a refused call sent nothing.
 */
#include "data/hosted/sync_transport.h"

#include "data/auth/auth_failure.h"
#include "data/hosted/event_loop_wait.h"
#include "data/hosted/fixed_token_provider.h"
#include "data/hosted/scripted_http_client.h"
#include "data/hosted/sync_http_exception.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace carvelo {
namespace sync_transport_test {

using namespace std::chrono_literals;
using testing::awaitOnEventLoop;
using testing::FixedTokenProvider;
using testing::ScriptedHttpClient;

const QUrl kBase(QStringLiteral("https://api.carvelo.test"));

// Builds operations op-0, op-1 and so on. Starting from an explicit array matters for a count of
// zero, which must give an empty list and not a JSON null.
Json operations(int count) {
  Json list = Json::array();
  for (int i = 0; i < count; ++i) list.push_back(Json{{"operationId", "op-" + std::to_string(i)}});
  return list;
}

class SyncTransportTest : public ::testing::Test {
 protected:
  // The waits in these tests run on Qt's event loop, which needs an application object.
  void SetUp() override { testing::ensureApplication(); }

  // Takes client_ and tokens_ as they are at the time of the call, so a test that replaces tokens_
  // must build a new transport afterwards. The constructor wants the device id before the shop id;
  // both are strings, so swapping them would compile.
  SyncTransport transport(QUrl base = kBase, SyncTransportTimeouts timeouts = {}) {
    return SyncTransport(std::move(base), client_, QStringLiteral("device-1"), QStringLiteral("shop-1"), tokens_,
                         timeouts);
  }

  // The failure message of the operation, or "" when it succeeded.
  template <typename E>
  QString failureOf(QFuture<Json> future) {
    // Only the wait is inside the try. The operation was started in the caller's argument list, so
    // its failure has to arrive through the future; one thrown directly would escape and fail the
    // test.
    try {
      awaitOnEventLoop(std::move(future));
    } catch (const E& failure) {
      return failure.message();
    }
    // An operation that succeeds ends up here and fails the test, so the empty result cannot pass
    // unnoticed for a message.
    ADD_FAILURE() << "no failure of the expected type";
    return {};
  }

  std::shared_ptr<ScriptedHttpClient> client_ = std::make_shared<ScriptedHttpClient>();
  std::shared_ptr<FixedTokenProvider> tokens_ = std::make_shared<FixedTokenProvider>();
};

TEST_F(SyncTransportTest, ConstructionRefusesAnyButPlainHttpsAndSafeIds) {
  const QString https =
      QStringLiteral("Synchronization requires HTTPS; only explicitly enabled loopback development HTTP is allowed.");
  const QString identity = QStringLiteral("Invalid synchronization identity.");
  struct Case {
    const char* base;
    QString shopId;
    QString deviceId;
    QString message;
  };
  // Both http addresses are refused, the loopback one too, because nothing here enables the
  // development exception. User info, a query, a fragment or a missing host are refused with the
  // same message. Where address and shop id are both wrong, the address is reported.
  const Case cases[] = {
      {"http://api.carvelo.test", "shop-1", "device-1", https},
      {"http://127.0.0.1:8443", "shop-1", "device-1", https},
      {"https://user@api.carvelo.test", "shop-1", "device-1", https},
      {"https://api.carvelo.test/?a=1", "shop-1", "device-1", https},
      {"https://api.carvelo.test/#top", "shop-1", "device-1", https},
      {"https:///nohost", "shop-1", "device-1", https},
      {"http://api.carvelo.test", "shop.1", "device-1", https},  // the address first
      {"https://api.carvelo.test", QString(81, 's'), "device-1", identity},
      {"https://api.carvelo.test", "shop.1", "device-1", identity},
      {"https://api.carvelo.test", "", "device-1", identity},
      {"https://api.carvelo.test", "shop-1", "device 1", identity},
      {"https://api.carvelo.test", "shop-1", QString(81, 'd'), identity},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    try {
      // The case lists the shop first, while the constructor takes the device first.
      SyncTransport(QUrl(QString::fromLatin1(c.base)), client_, c.deviceId, c.shopId, tokens_);
      ADD_FAILURE() << "accepted";
    } catch (const ArgumentError& error) {
      EXPECT_EQ(error.message(), c.message);
    }
  }
  // Ids of 80 characters are the longest accepted, next to the 81 refused above.
  EXPECT_NO_THROW(SyncTransport(kBase, client_, QString(80, 'd'), QString(80, 's'), tokens_));
}

// Compares each request as a whole, so an extra header or a changed query order fails as well as a
// missing part.
TEST_F(SyncTransportTest, AddressesEveryOperationBelowTheShopWithItsHeadersAndBounds) {
  struct Case {
    const char* base;
    std::function<QFuture<Json>(const SyncTransport&)> call;
    QByteArray method;
    const char* url;
    QByteArray body;
  };
  // A trailing slash on the base makes no difference, and a port or base path is kept in front of
  // /v1. The bootstrap without a pin leaves pinnedCursor out of the query entirely. The push
  // carries 25 operations, the largest batch allowed.
  const std::vector<Case> cases = {
      {"https://api.carvelo.test",
       [](const SyncTransport& t) { return t.status(); },
       "GET",
       "https://api.carvelo.test/v1/shops/shop-1/sync/status?deviceId=device-1",
       {}},
      {"https://api.carvelo.test/",
       [](const SyncTransport& t) { return t.status(); },
       "GET",
       "https://api.carvelo.test/v1/shops/shop-1/sync/status?deviceId=device-1",
       {}},
      {"https://api.carvelo.test:8443/base/",
       [](const SyncTransport& t) { return t.capabilities(); },
       "GET",
       "https://api.carvelo.test:8443/base/v1/shops/shop-1/sync/capabilities?deviceId=device-1",
       {}},
      {"https://api.carvelo.test/base",
       [](const SyncTransport& t) { return t.pull(0, 100); },
       "GET",
       "https://api.carvelo.test/base/v1/shops/shop-1/sync/pull?deviceId=device-1&after=0&limit=100",
       {}},
      {"https://api.carvelo.test",
       [](const SyncTransport& t) { return t.bootstrap(0, 1, std::nullopt); },
       "GET",
       "https://api.carvelo.test/v1/shops/shop-1/sync/bootstrap?deviceId=device-1&after=0&limit=1",
       {}},
      {"https://api.carvelo.test",
       [](const SyncTransport& t) { return t.bootstrap(5, 50, 5); },
       "GET",
       "https://api.carvelo.test/v1/shops/shop-1/sync/bootstrap?deviceId=device-1&after=5&limit=50&pinnedCursor=5",
       {}},
      {"https://api.carvelo.test", [](const SyncTransport& t) { return t.push(operations(25)); }, "POST",
       "https://api.carvelo.test/v1/shops/shop-1/sync/push",
       QByteArray(R"({"deviceId":"device-1","operations":)") + operations(25).dump().c_str() + "}"},
      {"https://api.carvelo.test",
       [](const SyncTransport& t) { return t.registerDevice(QStringLiteral("CARVELO Windows")); }, "POST",
       "https://api.carvelo.test/v1/shops/shop-1/devices/register",
       R"({"deviceId":"device-1","displayName":"CARVELO Windows"})"},
      {"https://api.carvelo.test", [](const SyncTransport& t) { return t.revokeDevice(QStringLiteral("old-till")); },
       "POST", "https://api.carvelo.test/v1/shops/shop-1/devices/revoke", R"({"deviceId":"old-till"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    client_->respondJson(200, Json{{"ok", true}});
    EXPECT_EQ(awaitOnEventLoop(c.call(transport(QUrl(QString::fromLatin1(c.base))))), (Json{{"ok", true}}));
    // The client keeps the requests of earlier cases, so the latest one belongs to this case.
    const HttpRequest sent = client_->requests().back();
    EXPECT_EQ(sent.method, c.method);
    EXPECT_EQ(sent.url.toString(QUrl::FullyEncoded), QString::fromLatin1(c.url));
    EXPECT_EQ(sent.body, c.body);
    // The same three headers go out with every operation, including the GET requests that have no
    // body.
    EXPECT_EQ(sent.headers, (HttpHeaders{{"Authorization", "Bearer token-1"},
                                         {"Accept", "application/json"},
                                         {"Content-Type", "application/json"}}));
    // With redirects left alone, the bearer token is not carried on to another address; the answer
    // comes back as a refusal with its 3xx status.
    EXPECT_FALSE(sent.followRedirects);
    EXPECT_EQ(sent.totalTimeout, 30s);
    // The bound is 2 MiB, 2 * 1024 * 1024 bytes.
    EXPECT_EQ(sent.maxBodyBytes, 2097152);
  }
}

TEST_F(SyncTransportTest, ArgumentChecksFailBeforeATokenIsAskedFor) {
  struct Case {
    std::function<QFuture<Json>(const SyncTransport&)> call;
    QString message;
  };
  const QString push = QStringLiteral("Push batches must contain 1–25 operations.");
  const QString pull = QStringLiteral("Invalid pull bounds.");
  const QString bootstrap = QStringLiteral("Invalid pinned bootstrap range.");
  // A bootstrap that starts past zero needs a pin, and the pin may not lie before the start: after
  // 5 with no pin or with pin 4 is refused, while after 5 with pin 5 is accepted in the test
  // above.
  const std::vector<Case> cases = {
      {[](const SyncTransport& t) { return t.push(operations(0)); }, push},
      {[](const SyncTransport& t) { return t.push(operations(26)); }, push},
      {[](const SyncTransport& t) {
         // A single operation that is not wrapped in a list: an object with one key also has size
         // 1, so the count alone would let it through.
         return t.push(Json{{"operationId", "op"}});
       },
       push},
      {[](const SyncTransport& t) { return t.pull(-1, 10); }, pull},
      {[](const SyncTransport& t) { return t.pull(0, 0); }, pull},
      {[](const SyncTransport& t) { return t.pull(0, 101); }, pull},
      {[](const SyncTransport& t) { return t.bootstrap(-1, 10, 0); }, bootstrap},
      {[](const SyncTransport& t) { return t.bootstrap(0, 101, std::nullopt); }, bootstrap},
      {[](const SyncTransport& t) { return t.bootstrap(5, 10, std::nullopt); }, bootstrap},
      {[](const SyncTransport& t) { return t.bootstrap(5, 10, 4); }, bootstrap},
      {[](const SyncTransport& t) { return t.revokeDevice(QStringLiteral("old till")); },
       QStringLiteral("Invalid device identity.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message.toStdString());
    EXPECT_EQ(failureOf<ArgumentError>(c.call(transport())), c.message);
  }
  // All cases share one token provider and one client, so these two checks cover the whole loop.
  EXPECT_EQ(tokens_->asked(), 0);
  EXPECT_TRUE(client_->requests().empty());
}

TEST_F(SyncTransportTest, NothingIsSentWithoutAUsableTokenOrWithAnOversizedBody) {
  const QString required = QStringLiteral("A current identity token is required.");
  // A token goes into a header line, which a carriage return or newline would break, so such a
  // token is refused just like an empty one.
  for (const QString& token : {QString(), QStringLiteral("abc\n"), QStringLiteral("a\rbc")}) {
    tokens_ = std::make_shared<FixedTokenProvider>(token);
    EXPECT_EQ(failureOf<StateError>(transport().status()), required);
  }
  tokens_ = std::make_shared<FixedTokenProvider>(
      [] { return failedFuture<QString>(std::make_exception_ptr(AuthException(AuthFailure::sessionExpired))); });
  // The provider's own failure comes through unchanged and is not replaced by the message about a
  // missing token.
  EXPECT_THROW(awaitOnEventLoop(transport().status()), AuthException);

  // This future never finishes. The 20 ms limit is the one for the token wait, since the time-out
  // strikes although no request was sent.
  tokens_ = std::make_shared<FixedTokenProvider>([] { return testing::PendingResult<QString>().future(); });
  EXPECT_THROW(awaitOnEventLoop(transport(kBase, {20ms, 30s}).status()), HttpTimeoutException);

  tokens_ = std::make_shared<FixedTokenProvider>();
  Json large = operations(1);
  // The payload alone fills 1 MiB, so the JSON around it takes the body over the limit.
  large[0]["payload"] = std::string(1048576, 'x');
  EXPECT_EQ(failureOf<ArgumentError>(transport().push(large)), "Sync request exceeds 1 MiB.");
  EXPECT_TRUE(client_->requests().empty());
}

TEST_F(SyncTransportTest, EachAnswerBecomesAnObjectOrItsFailure) {
  using Check = std::function<void(QFuture<Json>)>;
  // Builds a check that outlives this call, so the status and code are captured by copy.
  auto refusal = [](int status, std::optional<QString> code) -> Check {
    return [=](QFuture<Json> future) {
      try {
        awaitOnEventLoop(std::move(future));
        ADD_FAILURE() << "answered";
      } catch (const SyncHttpException& error) {
        EXPECT_EQ(error.status(), status);
        EXPECT_EQ(error.code(), code);
      }
    };
  };
  // The argument is there only for its type; the message it was built with is not compared.
  auto throws = [](auto failure) -> Check {
    return [](QFuture<Json> future) { EXPECT_THROW(awaitOnEventLoop(std::move(future)), decltype(failure)); };
  };
  // Each case scripts one answer on the shared client and then judges the future of one status
  // call.
  struct Case {
    const char* what;
    std::function<void(ScriptedHttpClient&)> script;
    Check check;
  };
  // {"pad":""} takes 10 bytes, so 2097152 - 10 letters fill the bound exactly and 2097152 - 9
  // exceed it by one. A list is valid JSON but still fails, because an answer must be an object.
  // An oversized refusal is reported as too large and not by its status 500.
  const std::vector<Case> cases = {
      {"a refusal with a code",
       [](ScriptedHttpClient& c) { c.respond(403, R"({"detail":{"code":"businessApprovalRequired"}})"); },
       refusal(403, QStringLiteral("businessApprovalRequired"))},
      {"a refusal without one", [](ScriptedHttpClient& c) { c.respond(503, "Service Unavailable"); },
       refusal(503, std::nullopt)},
      {"a redirect",
       [](ScriptedHttpClient& c) {
         c.respond(302, {}, {{"Location", "https://elsewhere.test/"}});
       },
       refusal(302, std::nullopt)},
      {"a list", [](ScriptedHttpClient& c) { c.respond(200, "[]"); }, throws(FormatError(QString()))},
      {"not JSON", [](ScriptedHttpClient& c) { c.respond(200, "{"); }, throws(FormatError(QString()))},
      {"a body of exactly the bound",
       [](ScriptedHttpClient& c) { c.respond(200, R"({"pad":")" + QByteArray(2097152 - 10, 'x') + R"("})"); },
       [](QFuture<Json> future) {
         // 2097142 is the bound less the 10 bytes around the text, so nothing was cut off.
         EXPECT_EQ(awaitOnEventLoop(std::move(future)).at("pad").get<std::string>().size(), 2097142u);
       }},
      {"a body past the bound",
       [](ScriptedHttpClient& c) { c.respond(200, R"({"pad":")" + QByteArray(2097152 - 9, 'x') + R"("})"); },
       throws(SyncResponseTooLargeException())},
      {"a refusal past the bound", [](ScriptedHttpClient& c) { c.respond(500, QByteArray(2097153, ' ')); },
       throws(SyncResponseTooLargeException())},
      {"a time-out", [](ScriptedHttpClient& c) { c.timeOut(); }, throws(HttpTimeoutException())},
      {"a dropped connection", [](ScriptedHttpClient& c) { c.dropConnection(); },
       throws(HttpTransportException(QString()))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.script(*client_);
    // The temporary transport lives until the whole statement ends, and so through the wait inside
    // the check.
    c.check(transport().status());
  }
}

}  // namespace sync_transport_test
}  // namespace carvelo
