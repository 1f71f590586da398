#include "data/hosted/business_directory.h"

#include "data/auth/auth_failure.h"
#include "data/hosted/event_loop_wait.h"
#include "data/hosted/scripted_http_client.h"
#include "data/hosted/sync_http_exception.h"
#include "support/memory_secure_store.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <functional>

namespace carvelo::testing {
namespace business_directory_test {

const QString kProject = QStringLiteral("carvelo-prod");
const QUrl kApi(QStringLiteral("https://api.carvelo.test"));

// Hands out the token futures a test sets.
class FixedTokens : public IdentityTokenProvider {
 public:
  QFuture<QString> idToken() override { return next(); }
  std::function<QFuture<QString>()> next = [] { return readyFuture(QStringLiteral("id-token")); };
};

Json businesses(const Json& entries) { return {{"businesses", entries}}; }

class BusinessDirectoryTest : public ::testing::Test {
 protected:
  // The token's time bound is a timer, which needs the application.
  void SetUp() override { ensureApplication(); }

  BusinessDirectory makeDirectory(const QUrl& api = kApi, QStringList codes = {},
                                  BusinessDirectory::Bounds bounds = {}) {
    return BusinessDirectory(kProject, api, tokens_, http_, secureReadOf(secure_), secureWriteOf(secure_),
                             std::move(codes), bounds);
  }
  QList<BusinessChoice> discover(BusinessDirectory& directory) { return awaitOnEventLoop(directory.discover()); }
  std::optional<QString> remembered(BusinessDirectory& directory, const std::optional<QString>& uid) {
    return awaitResult(directory.remembered(uid));
  }
  void rememberUser(const QString& shopId, const QString& uid) {
    secure_.put(BusinessDirectory::rememberedKey(kProject, kApi, shopId), uid);
  }

  FixedTokens tokens_;
  ScriptedHttpClient http_;
  MemorySecureStore secure_;
};

TEST_F(BusinessDirectoryTest, DiscoverAsksBelowTheApiBaseWithTheIdentityToken) {
  const std::pair<const char*, const char*> bases[] = {
      {"https://api.carvelo.test", "https://api.carvelo.test/v1/shops/"},
      {"https://api.carvelo.test/", "https://api.carvelo.test/v1/shops/"},
      {"https://api.carvelo.test:8443/tenant/", "https://api.carvelo.test:8443/tenant/v1/shops/"},
  };
  for (const auto& [base, address] : bases) {
    SCOPED_TRACE(base);
    BusinessDirectory directory = makeDirectory(QUrl(QString::fromLatin1(base)));
    http_.respondJson(200, businesses(Json::array()));
    EXPECT_TRUE(discover(directory).isEmpty());
    const HttpRequest request = http_.requests().last();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.url.toString(), QString::fromLatin1(address));
    EXPECT_EQ(headerValue(request.headers, "Authorization"), "Bearer id-token");
    EXPECT_EQ(headerValue(request.headers, "Accept"), "application/json");
    EXPECT_FALSE(request.followRedirects);
    EXPECT_EQ(request.headTimeout, std::chrono::milliseconds(30000));
    EXPECT_EQ(request.chunkGapTimeout, std::chrono::milliseconds(30000));
    EXPECT_EQ(request.maxBodyBytes, 262144);
  }
}

TEST_F(BusinessDirectoryTest, MalformedEntriesAreSkippedAndTheRestKeptInOrder) {
  BusinessDirectory directory = makeDirectory();
  http_.respondJson(200, businesses(Json::parse(R"([
    {"shopId": "shop-1", "role": "owner", "status": "active", "businessName": "Corner Pharmacy"},
    {"shopId": "shop 2", "role": "owner", "status": "active"},
    {"shopId": "shop-3", "role": "cashier", "status": 1},
    {"shopId": "shop-4", "status": "active"},
    {"shopId": "shop/5", "role": "owner", "status": "active"},
    {"shopId": 6, "role": "owner", "status": "active"},
    "shop-7",
    {"shopId": "shop-8", "role": "viewer", "status": "pending", "businessName": 8},
    {"shopId": "shop-9", "role": "manager", "status": "active"}
  ])")));
  const QList<BusinessChoice> expected = {
      {QStringLiteral("shop-1"), QStringLiteral("owner"), QStringLiteral("active"), QStringLiteral("Corner Pharmacy")},
      {QStringLiteral("shop-8"), QStringLiteral("viewer"), QStringLiteral("pending"), std::nullopt},
      {QStringLiteral("shop-9"), QStringLiteral("manager"), QStringLiteral("active"), std::nullopt},
  };
  EXPECT_EQ(discover(directory), expected);
}

TEST_F(BusinessDirectoryTest, AnswersThatAreNotABusinessListFail) {
  BusinessDirectory directory = makeDirectory();
  // Exactly at the bound: read.
  const std::string padding(262144 - businesses(Json::array()).dump().size() - std::string(R"(,"pad":"")").size(), 'x');
  Json full = businesses(Json::array());
  full["pad"] = padding;
  ASSERT_EQ(full.dump().size(), 262144u);
  http_.respond(200, QByteArray::fromStdString(full.dump()));
  EXPECT_TRUE(discover(directory).isEmpty());

  struct Case {
    const char* what;
    std::function<void(ScriptedHttpClient&)> script;
    std::function<void(const std::exception_ptr&)> expect;
  };
  auto formatError = [](const char* message) {
    return [message](const std::exception_ptr& failure) {
      try {
        std::rethrow_exception(failure);
      } catch (const FormatError& error) {
        if (message) {
          EXPECT_EQ(error.message().toStdString(), message);
        }
      } catch (...) {
        ADD_FAILURE() << "another failure";
      }
    };
  };
  auto refused = [](int status, std::optional<QString> code) {
    return [status, code](const std::exception_ptr& failure) {
      try {
        std::rethrow_exception(failure);
      } catch (const SyncHttpException& error) {
        EXPECT_EQ(error.status(), status);
        EXPECT_EQ(error.code(), code);
      } catch (...) {
        ADD_FAILURE() << "another failure";
      }
    };
  };
  const Case cases[] = {
      {"262,145 bytes", [&](ScriptedHttpClient& h) { h.respond(200, QByteArray::fromStdString(full.dump() + " ")); },
       [](const std::exception_ptr& failure) {
         EXPECT_THROW(std::rethrow_exception(failure), SyncResponseTooLargeException);
       }},
      {"no businesses", [](ScriptedHttpClient& h) { h.respondJson(200, Json::object()); },
       formatError("Expected businesses.")},
      {"businesses not a list", [](ScriptedHttpClient& h) { h.respondJson(200, businesses(Json::object())); },
       formatError("Expected businesses.")},
      {"a list", [](ScriptedHttpClient& h) { h.respondJson(200, Json::array()); }, formatError("Expected businesses.")},
      {"not JSON", [](ScriptedHttpClient& h) { h.respond(200, "{\"businesses\":"); }, formatError(nullptr)},
      {"not UTF-8", [](ScriptedHttpClient& h) { h.respond(200, "\xc3"); }, formatError(nullptr)},
      {"403 with a code",
       [](ScriptedHttpClient& h) {
         h.respondJson(403, {{"detail", {{"code", "businessApprovalRequired"}}}});
       },
       refused(403, QStringLiteral("businessApprovalRequired"))},
      {"302",
       [](ScriptedHttpClient& h) {
         h.respond(302, {}, {{"Location", "https://elsewhere.test/"}});
       },
       refused(302, std::nullopt)},
      {"time-out", [](ScriptedHttpClient& h) { h.timeOut(); },
       [](const std::exception_ptr& failure) { EXPECT_THROW(std::rethrow_exception(failure), HttpTimeoutException); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.script(http_);
    QFuture<QList<BusinessChoice>> discovering = directory.discover();
    try {
      awaitOnEventLoop(discovering);
      ADD_FAILURE() << "succeeded";
    } catch (...) {
      c.expect(std::current_exception());
    }
  }
}

TEST_F(BusinessDirectoryTest, NoUsableTokenMeansNoRequest) {
  BusinessDirectory directory = makeDirectory(kApi, {}, {.token = std::chrono::milliseconds(1)});
  const PendingResult<QString> never;  // kept open for the whole test
  const struct {
    const char* what;
    std::function<QFuture<QString>()> token;
  } cases[] = {
      {"empty", [] { return readyFuture(QString()); }},
      {"line feed", [] { return readyFuture(QStringLiteral("id\ntoken")); }},
      {"carriage return", [] { return readyFuture(QStringLiteral("id\rtoken")); }},
      {"signed out",
       [] { return failedFuture<QString>(std::make_exception_ptr(AuthException(AuthFailure::signedOut))); }},
      {"never", [never] { return never.future(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tokens_.next = c.token;
    EXPECT_ANY_THROW(awaitOnEventLoop(directory.discover()));
  }
  EXPECT_TRUE(http_.requests().isEmpty());

  tokens_.next = [] { return readyFuture(QStringLiteral("id\ntoken")); };
  EXPECT_THROW(awaitOnEventLoop(directory.discover()), StateError);
  tokens_.next = [never] { return never.future(); };
  EXPECT_THROW(awaitOnEventLoop(directory.discover()), HttpTimeoutException);
}

TEST_F(BusinessDirectoryTest, KeysHoldDigestsOfTheIdentifyingValues) {
  BusinessDirectory directory = makeDirectory();
  auto digest = [](const char* json) {
    return QString::fromLatin1(QCryptographicHash::hash(json, QCryptographicHash::Sha256).toHex());
  };
  EXPECT_EQ(directory.selectionKey(), QStringLiteral("carvelo.business-selection.v1.") +
                                          digest(R"(["carvelo-prod","https://api.carvelo.test"])"));
  EXPECT_EQ(BusinessDirectory::rememberedKey(kProject, kApi, QStringLiteral("shop-1")),
            QStringLiteral("carvelo.remembered.") + digest(R"(["carvelo-prod","https://api.carvelo.test","shop-1"])"));
}

TEST_F(BusinessDirectoryTest, RememberKeepsTheChoiceOfOneUser) {
  BusinessDirectory directory = makeDirectory();
  EXPECT_THROW(directory.remember(QStringLiteral("user-a"), QStringLiteral("shop/1")).waitForFinished(), ArgumentError);
  EXPECT_TRUE(secure_.entries().isEmpty());

  directory.remember(QStringLiteral("user-a"), QStringLiteral("shop-1")).waitForFinished();
  EXPECT_EQ(secure_.entries().value(directory.selectionKey()), QStringLiteral(R"({"uid":"user-a","shopId":"shop-1"})"));
  EXPECT_EQ(remembered(directory, QStringLiteral("user-a")), QStringLiteral("shop-1"));
  EXPECT_EQ(remembered(directory, std::nullopt), QStringLiteral("shop-1"));
  EXPECT_EQ(remembered(directory, QStringLiteral("user-b")), std::nullopt);

  directory.forget().waitForFinished();
  EXPECT_EQ(remembered(directory, QStringLiteral("user-a")), std::nullopt);
  EXPECT_TRUE(secure_.entries().isEmpty());
}

TEST_F(BusinessDirectoryTest, ShopCodesAnswerOnlyWithoutASelectionAndOnlyWhenOneMatches) {
  struct Case {
    const char* what;
    std::optional<QString> selection;
    QList<std::pair<QString, QString>> rememberedUsers;  // shop, uid
    std::optional<QString> asked;
    std::optional<QString> answer;
  };
  const QString a = QStringLiteral("user-a");
  const QString b = QStringLiteral("user-b");
  const QString shop1 = QStringLiteral("shop-1");
  const QString shop2 = QStringLiteral("shop-2");
  const Case cases[] = {
      {"one code remembers the user", std::nullopt, {{shop1, a}}, a, shop1},
      {"one code remembers another user", std::nullopt, {{shop1, b}}, a, std::nullopt},
      {"anyone", std::nullopt, {{shop2, b}}, std::nullopt, shop2},
      {"two codes remember the user", std::nullopt, {{shop1, a}, {shop2, a}}, a, std::nullopt},
      {"one of two", std::nullopt, {{shop1, b}, {shop2, a}}, a, shop2},
      {"a selection of another user wins",
       QStringLiteral(R"({"uid":"user-a","shopId":"shop-9"})"),
       {{shop1, b}},
       b,
       std::nullopt},
      {"a selection that is not JSON", QStringLiteral("{"), {{shop1, a}}, a, std::nullopt},
      {"a selection with an unsafe shop",
       QStringLiteral(R"({"uid":"user-a","shopId":"a b"})"),
       {{shop1, a}},
       a,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    secure_.setFaults({});
    for (const QString& key : secure_.entries().keys()) secure_.remove(key).waitForFinished();
    BusinessDirectory directory =
        makeDirectory(kApi, BusinessDirectory::shopCodesFrom(QStringLiteral(",shop-1,,bad code,shop-2,")));
    if (c.selection) secure_.put(directory.selectionKey(), *c.selection);
    for (const auto& [shop, uid] : c.rememberedUsers) rememberUser(shop, uid);
    EXPECT_EQ(remembered(directory, c.asked), c.answer);
  }
}

TEST_F(BusinessDirectoryTest, SecureStoreFailuresPassOn) {
  BusinessDirectory directory = makeDirectory();
  secure_.setFaults({.failReads = true, .failWrites = true, .failRemoves = true});
  EXPECT_THROW(remembered(directory, QStringLiteral("user-a")), SecureStoreError);
  EXPECT_THROW(directory.remember(QStringLiteral("user-a"), QStringLiteral("shop-1")).waitForFinished(),
               SecureStoreError);
  EXPECT_THROW(directory.forget().waitForFinished(), SecureStoreError);
}

TEST(ShopCodesTest, EmptyPiecesAndUnsafeCodesAreDropped) {
  EXPECT_EQ(BusinessDirectory::shopCodesFrom(QStringLiteral(",a,,b c,d_1,")), (QStringList{"a", "d_1"}));
  EXPECT_TRUE(BusinessDirectory::shopCodesFrom(QString()).isEmpty());
}

}  // namespace business_directory_test
}  // namespace carvelo::testing
