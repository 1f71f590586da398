#include "service/app/sync_service_fixture.h"

#include "core/records/offline_grant_domain.h"
#include "core/support/base64url.h"
#include "service/grants/grant_key.h"
#include "service/grants/offline_grant.h"
#include "service/identity/https_key_document_fetch.h"
#include "service/identity/test_key_server.h"
#include "service/identity/test_keys.h"
#include "service/store/device_store.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

namespace carvelo::testing {
namespace sync_service_test {

using service::testing::TestResponse;
using service::testing::TlsTestClient;

Json jsonOf(const TestResponse& response) { return Json::parse(response.body); }

void expectRefusal(const TestResponse& response, int status, const std::string& code) {
  EXPECT_EQ(response.status, status) << response.body;
  EXPECT_EQ(response.headers.at("content-type"), "application/json");
  EXPECT_EQ(response.body, R"({"detail":{"code":")" + code + R"("}})");
}

std::vector<std::string> memberNames(const Json& object) {
  std::vector<std::string> names;
  for (auto it = object.begin(); it != object.end(); ++it) names.push_back(it.key());
  return names;
}

TEST_F(SyncServiceTest, ADeviceSignsInRegistersAndGetsItsEvidenceGrantAndSyncState) {
  auto https = client();
  const SignedIn user = signIn(*https);
  const std::string shop = ownedShop(user.uid);
  const std::string device = uniqueId("till");
  const auto as = bearer(user.idToken);
  const std::string below = "/v1/shops/" + shop + "/";
  const Json registration = {{"deviceId", device}, {"displayName", "Front counter"}};

  const TestResponse businesses = https->request("GET", "/v1/shops/", {}, as);
  ASSERT_EQ(businesses.status, 200) << businesses.body;
  EXPECT_EQ(jsonOf(businesses).at("businesses"),
            Json::parse(R"([{"shopId":")" + shop +
                        R"(","role":"owner","status":"active","businessName":"Corner Pharmacy"}])"));

  expectRefusal(https->request("POST", below + "devices/register", registration.dump(), as), 428,
                "deviceApprovalRequired");
  ASSERT_EQ(service::DeviceStore(connection()).approveDevice(shop, device), service::StoreOutcome::done);
  const TestResponse registered = https->request("POST", below + "devices/register", registration.dump(), as);
  ASSERT_EQ(registered.status, 200) << registered.body;
  EXPECT_EQ(jsonOf(registered), (Json{{"deviceId", device}, {"status", "approved"}}));

  const TestResponse evidence = https->request("GET", below + "authorization/evidence?deviceId=" + device, {}, as);
  ASSERT_EQ(evidence.status, 200) << evidence.body;
  const Json evidenceBody = jsonOf(evidence);
  EXPECT_EQ(memberNames(evidenceBody), (std::vector<std::string>{"uid", "shopId", "deviceId", "role", "authEpoch",
                                                                 "policyVersion", "active", "serverTime"}));
  EXPECT_EQ(evidenceBody.at("uid"), user.uid);
  EXPECT_EQ(evidenceBody.at("active"), true);
  EXPECT_EQ(evidenceBody.at("serverTime").is_null(), false);

  const TestResponse grant =
      https->request("POST", below + "authorization/offline-grant", Json{{"deviceId", device}}.dump(), as);
  ASSERT_EQ(grant.status, 200) << grant.body;
  const Json envelope = jsonOf(grant);
  EXPECT_EQ(memberNames(envelope), (std::vector<std::string>{"v", "kid", "payload", "signature"}));
  const std::string kid = envelope.at("kid").get<std::string>();
  const std::string payload = envelope.at("payload").get<std::string>();
  EXPECT_EQ(kid, deployment_->settings.grantKeyId);
  const auto publicKey = base64urlDecode(deployment_->grantKey.publicKeyText());
  const auto signature = base64urlDecode(envelope.at("signature").get<std::string>());
  ASSERT_TRUE(publicKey && signature);
  EXPECT_TRUE(service::verifyEd25519(*publicKey, offlineGrantSignatureDomain(kid, payload), *signature));
  // The deployment's offline actions reach the grant.
  const auto payloadText = base64urlDecode(payload);
  ASSERT_TRUE(payloadText);
  EXPECT_EQ(Json::parse(*payloadText).at("actions"),
            Json(service::grantActions("owner", {{"expense.record", "preferences.save", "reminder.status"}})));

  const TestResponse capabilities = https->request("GET", below + "sync/capabilities?deviceId=" + device, {}, as);
  ASSERT_EQ(capabilities.status, 200) << capabilities.body;
  const Json document = jsonOf(capabilities);
  EXPECT_EQ(document.at("v2Ready"), true);
  EXPECT_EQ(document.at("role"), "owner");
  EXPECT_EQ(document.at("hostedDeployment").at("uid"), user.uid);
  EXPECT_EQ(document.at("hostedDeployment").at("deviceId"), device);

  const TestResponse status = https->request("GET", below + "sync/status?deviceId=" + device, {}, as);
  ASSERT_EQ(status.status, 200) << status.body;
  EXPECT_EQ(memberNames(jsonOf(status)), std::vector<std::string>{"lastSeq"});

  // One line per request, naming the route, the shop and the device, never the token.
  const std::string statusLine = "request GET /v1/shops/{shopId}/sync/status 200 ";
  bool logged = false;
  for (const std::string& line : requestLogWith(statusLine)) {
    EXPECT_EQ(line.find(user.idToken), std::string::npos) << line;
    if (line.rfind(statusLine, 0) == 0) {
      logged = true;
      EXPECT_NE(line.find(" shop=" + shop + " device=" + device), std::string::npos) << line;
    }
  }
  EXPECT_TRUE(logged);
}

TEST_F(SyncServiceTest, RefusesTokensItCannotTrustAndMalformedRequests) {
  auto https = client();
  const SignedIn user = signIn(*https);
  const std::string shop = ownedShop(user.uid);
  const std::string below = "/v1/shops/" + shop + "/";
  struct Case {
    const char* what;
    std::string method;
    std::string target;
    std::string body;
    std::map<std::string, std::string> headers;
    int status;
    const char* code;
  };
  const std::string deep = std::string(70, '[') + std::string(70, ']');
  const std::vector<Case> cases = {
      {"no token", "GET", "/v1/shops/", {}, {}, 401, "invalidToken"},
      {"a token of no identity", "GET", "/v1/shops/", {}, bearer("e30.e30.e30"), 401, "invalidToken"},
      {"another scheme",
       "GET",
       below + "sync/status?deviceId=d1",
       {},
       {{"Authorization", "Basic " + user.idToken}},
       401,
       "invalidToken"},
      {"a bad token before a bad body", "POST", below + "devices/register", "{", bearer("x"), 401, "invalidToken"},
      {"a body that is not JSON", "POST", below + "devices/register", "{\"deviceId\":", bearer(user.idToken), 400,
       "invalidRequest"},
      {"a body nested too deep", "POST", below + "devices/register", R"({"deviceId":)" + deep + "}",
       bearer(user.idToken), 400, "invalidRequest"},
      {"an unknown member", "POST", below + "devices/register",
       R"({"deviceId":"d1","displayName":"Till","colour":"red"})", bearer(user.idToken), 400, "invalidRequest"},
      {"a repeated query parameter",
       "GET",
       below + "sync/status?deviceId=d1&deviceId=d2",
       {},
       bearer(user.idToken),
       400,
       "invalidRequest"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expectRefusal(https->request(c.method, c.target, c.body, c.headers), c.status, c.code);
  }
  EXPECT_EQ(service::DeviceStore(connection()).devices(shop).size(), 0u) << "a refused request writes nothing";

  // The same token once it has expired.
  ASSERT_EQ(https->request("GET", "/v1/shops/", {}, bearer(user.idToken)).status, 200);
  now_ += 3600 + 31;
  expectRefusal(https->request("GET", "/v1/shops/", {}, bearer(user.idToken)), 401, "invalidToken");
}

TEST_F(SyncServiceTest, AnswersTheIdentityRoutesWithoutABearerToken) {
  auto https = client();
  const SignedIn user = signIn(*https);
  const TestResponse keys = https->request("GET", "/v1/keys");
  ASSERT_EQ(keys.status, 200) << keys.body;
  EXPECT_EQ(jsonOf(keys), deployment_->identity->keysDocument());

  const TestResponse wrongKey = https->request("POST", "/v1/accounts:sendOobCode?key=wrong",
                                               R"({"requestType":"PASSWORD_RESET","email":"a@b.c"})");
  EXPECT_EQ(wrongKey.status, 400);
  EXPECT_EQ(jsonOf(wrongKey), Json::parse(R"({"error":{"message":"API_KEY_INVALID"}})"));
  const TestResponse reset = https->request("POST", "/v1/accounts:sendOobCode" + keyQuery(),
                                            R"({"requestType":"PASSWORD_RESET","email":"nobody@shop.example"})");
  EXPECT_EQ(reset.status, 200) << reset.body;

  const TestResponse refreshed =
      https->request("POST", "/v1/token" + keyQuery(), "grant_type=refresh_token&refresh_token=not-a-token",
                     {{"Content-Type", "application/x-www-form-urlencoded"}});
  EXPECT_EQ(refreshed.status, 400);
  EXPECT_EQ(jsonOf(refreshed), Json::parse(R"({"error":{"message":"INVALID_REFRESH_TOKEN"}})"));

  // A disabled user's unexpired token is refused.
  ASSERT_TRUE(deployment_->identity->setUserDisabled(user.uid, true));
  expectRefusal(https->request("GET", "/v1/shops/", {}, bearer(user.idToken)), 401, "invalidToken");
}

TEST_F(SyncServiceTest, AStrangersFailedSignInsFromOneAddressDoNotLockTheOwnerOutFromAnother) {
  const std::string email = uniqueId("owner") + "@shop.example";
  const auto added = deployment_->identity->addUser(email, kPassword);
  ASSERT_TRUE(std::holds_alternative<std::string>(added));
  auto stranger = client("127.0.0.1");
  std::map<int, int> statuses;
  for (int attempt = 1; attempt <= 50; ++attempt) {
    ++statuses[signInAnswer(*stranger, email, "guess " + std::to_string(attempt)).status];
  }
  const int failedBeforeTheLock = deployment_->identity->config().signInThrottle.freePairFailures + 1;
  EXPECT_EQ(statuses, (std::map<int, int>{{400, failedBeforeTheLock}, {429, 50 - failedBeforeTheLock}}));
  EXPECT_EQ(signInAnswer(*stranger, email, kPassword).status, 429);

  const TestResponse owner = signInAnswer(*client("127.0.0.2"), email, kPassword);
  ASSERT_EQ(owner.status, 200) << owner.body;
  EXPECT_EQ(jsonOf(owner).at("localId"), std::get<std::string>(added));
}

TEST_F(SyncServiceTest, AWorkerWhoseConnectionTheServerEndedConnectsAgainBeforeItsNextRequest) {
  auto https = client();
  const SignedIn user = signIn(*https);
  ASSERT_EQ(https->request("GET", "/v1/shops/", {}, bearer(user.idToken)).status, 200);

  connection().exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = $1",
                    {workerApplication_});
  const auto deadline = std::chrono::steady_clock::now() + service::testing::kTestDeadline;
  while (connection()
                 .exec("SELECT count(*) FROM pg_stat_activity WHERE application_name = $1", {workerApplication_})
                 .text(0, 0) != "0" &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  // Ended while idle, so nothing of the request is lost: it is served at once on new connections.
  const TestResponse served = https->request("GET", "/v1/shops/", {}, bearer(user.idToken));
  EXPECT_EQ(served.status, 200) << served.body;
  EXPECT_NE(connection()
                .exec("SELECT count(*) FROM pg_stat_activity WHERE application_name = $1", {workerApplication_})
                .text(0, 0),
            "0");
}

// The service taking the tokens of an external identity service, whose
// keys it fetches over TLS from a key server on 127.0.0.1.
class SyncServiceWithExternalIdentityTest : public SyncServiceTest {
 protected:
  static constexpr const char* kIssuer = "https://id.example.test/shop-project";
  static constexpr const char* kAudience = "shop-project";

  void configure(service::SyncService::Config& config) override {
    keyServer_.emplace(authority_.issueServiceCertificate(3), folder_.path());
    keyServer_->publish(service::testing::jwksOf({{"k1", service::testing::testRsaKey(0)}}), "public, max-age=3600");
    const auto caFile = folder_.path() / "identity-ca.pem";
    service::testing::writePemFile(caFile, authority_.certificatePem());
    service::HttpsGetOptions fetch;
    fetch.caFile = caFile;
    config.externalIdentity =
        service::ExternalIdentity{kIssuer, kAudience, service::httpsKeyDocumentFetch(keyServer_->url(), fetch), {}};
  }

  std::string externalToken(const std::string& uid, const char* kid, int key) {
    const std::int64_t now = now_.load();
    const Json claims = {{"iss", kIssuer}, {"aud", kAudience}, {"sub", uid}, {"iat", now}, {"exp", now + 3600}};
    return service::testing::signedToken(Json{{"alg", "RS256"}, {"kid", kid}, {"typ", "JWT"}}, claims,
                                         service::testing::testRsaKey(key));
  }

  std::optional<service::testing::TestKeyServer> keyServer_;
};

TEST_F(SyncServiceWithExternalIdentityTest, TakesTheTokensOfTheKeysPublishedAtTheKeyAddress) {
  auto https = client();
  const std::string uid = uniqueId("external-user");
  const std::string shop = ownedShop(uid);

  const TestResponse businesses = https->request("GET", "/v1/shops/", {}, bearer(externalToken(uid, "k1", 0)));
  ASSERT_EQ(businesses.status, 200) << businesses.body;
  EXPECT_EQ(jsonOf(businesses).at("businesses").at(0).at("shopId"), shop);
  EXPECT_EQ(keyServer_->fetches(), 1);

  // A key published later is fetched when a token names it, at most once a minute.
  keyServer_->publish(
      service::testing::jwksOf({{"k1", service::testing::testRsaKey(0)}, {"k2", service::testing::testRsaKey(1)}}),
      "public, max-age=3600");
  const std::string rotated = externalToken(uid, "k2", 1);
  expectRefusal(https->request("GET", "/v1/shops/", {}, bearer(rotated)), 401, "invalidToken");
  EXPECT_EQ(keyServer_->fetches(), 1) << "fetched less than a minute ago";
  now_ += 60;
  EXPECT_EQ(https->request("GET", "/v1/shops/", {}, bearer(rotated)).status, 200);
  EXPECT_EQ(keyServer_->fetches(), 2);
  expectRefusal(https->request("GET", "/v1/shops/", {}, bearer(externalToken(uid, "k3", 1))), 401, "invalidToken");
  EXPECT_EQ(keyServer_->fetches(), 2) << "one fetch a minute, whatever kid is asked for";
}

TEST_F(SyncServiceWithExternalIdentityTest, RefusesTheBuiltInIdentitysTokensAndDoesNotServeItsRoutes) {
  auto https = client();
  const std::string email = uniqueId("user") + "@shop.example";
  const auto added = deployment_->identity->addUser(email, kPassword);
  ASSERT_TRUE(std::holds_alternative<std::string>(added));
  ownedShop(std::get<std::string>(added));
  const auto signedIn = deployment_->identity->signIn(email, kPassword, "127.0.0.1");
  ASSERT_TRUE(std::holds_alternative<service::IssuedTokens>(signedIn));
  expectRefusal(https->request("GET", "/v1/shops/", {}, bearer(std::get<service::IssuedTokens>(signedIn).idToken)), 401,
                "invalidToken");

  const Json signIn = {{"email", email}, {"password", kPassword}, {"returnSecureToken", true}};
  EXPECT_EQ(https->request("GET", "/v1/keys").status, 404);
  EXPECT_EQ(https->request("POST", "/v1/accounts:signInWithPassword" + keyQuery(), signIn.dump()).status, 404);
}

}  // namespace sync_service_test
}  // namespace carvelo::testing
