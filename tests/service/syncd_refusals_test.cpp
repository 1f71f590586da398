#include "service/http/tls_test_client.h"
#include "service/support/push_operations.h"
#include "service/support/syncd_process.h"
#include "service/syncd_cluster_fixture.h"

#include "core/support/json.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace carvelo::testing {
namespace syncd_refusals_test {

using service::testing::TestResponse;

constexpr const char* kShop = "shop-1";
constexpr const char* kOwnerEmail = "owner@shop.example";
constexpr const char* kOwnerPassword = "secret words";
constexpr const char* kRegisterTarget = "/v1/shops/shop-1/devices/register";
constexpr const char* kPushTarget = "/v1/shops/shop-1/sync/push";
constexpr const char* kShopInvalidRequest = R"({"detail":{"code":"invalidRequest"}})";
constexpr const char* kIdentityInvalidRequest = R"({"error":{"message":"INVALID_REQUEST"}})";

std::string joinedByNul(const std::string& before, const std::string& after) { return before + '\0' + after; }

// What the refused requests carry, each with and without a NUL.
Json registration(const std::string& displayName) { return {{"deviceId", "till-2"}, {"displayName", displayName}}; }

Json shopNamePush(const std::string& shopName) {
  return pushBody(
      "till-1",
      {wireOperation("name-1", 1,
                     ledgerPayload("preferences.save", {{"key", "name-1"}, {"values", {{"clinic", shopName}}}},
                                   Json::object(), {{referenceKeyOf("preferences", "shop"), 0}}))});
}

Json expensePush(std::int64_t seq, const std::string& description) {
  Json payload = expensePayload(seq, "2026-12-16");
  payload["command"]["description"] = description;
  return pushBody("till-1", {wireOperation("expense-" + std::to_string(seq), seq, std::move(payload))});
}

Json signInBody(const std::string& email) {
  return {{"email", email}, {"password", kOwnerPassword}, {"returnSecureToken", true}};
}

// carvelo-syncd with an active shop whose owner signed in and approved the device till-1.
class SyncdRefusals : public SyncdClusterTest {
 protected:
  void SetUp() override {
    SyncdClusterTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    service_ = serve();
    for (const std::vector<std::string>& command :
         std::vector<std::vector<std::string>>{{"create-shop", kShop, "Corner Pharmacy"}, {"approve-shop", kShop}}) {
      const Finished done = admin(command);
      ASSERT_EQ(done.status, 0) << done.output;
    }
    const Finished added = admin({"add-user", kOwnerEmail}, std::string(kOwnerPassword) + "\n");
    ASSERT_EQ(added.status, 0) << added.output;
    ASSERT_EQ(admin({"add-member", kShop, between(added.output, "by its uid:\n", "\n"), "owner"}).status, 0);
    const TestResponse signedIn = signIn(kOwnerEmail, kOwnerPassword);
    ASSERT_EQ(signedIn.status, 200) << signedIn.body;
    bearer_ = {{"Authorization", "Bearer " + parseJson(signedIn.body).at("idToken").get<std::string>()}};
    const TestResponse waiting = post(kRegisterTarget, R"({"deviceId":"till-1","displayName":"Front till"})");
    ASSERT_EQ(waiting.status, 428) << waiting.body;
    ASSERT_EQ(admin({"approve-device", kShop, "till-1"}).status, 0);
  }

  TestResponse post(const std::string& target, const std::string& body) const {
    return connect()->request("POST", target, body, bearer_);
  }

  std::string identityTarget(const std::string& route) { return route + "?key=" + webApiKey(); }

  // The shop's devices and the journal as the owner's device reads them.
  std::string stored() const {
    const TestResponse pulled =
        connect()->request("GET", "/v1/shops/shop-1/sync/pull?deviceId=till-1&after=0&limit=100", {}, bearer_);
    return admin({"list-devices", kShop}).output + pulled.body;
  }

  std::unique_ptr<SyncdProcess> service_;
  std::map<std::string, std::string> bearer_;
};

TEST_F(SyncdRefusals, ANulInAnyTextItWouldStoreOrCompareIsRefusedAndNothingIsStored) {
  const std::string nothingYet = stored();
  struct Case {
    const char* what;
    std::string target;
    std::string body;
    const char* answer;  // in the route's own dialect
  };
  const std::vector<Case> cases = {
      {"an escaped NUL in a device's name", kRegisterTarget, registration(joinedByNul("CARVELO", "Windows")).dump(),
       kShopInvalidRequest},
      {"a raw NUL in a device's name", kRegisterTarget,
       std::string(R"({"deviceId":"till-2","displayName":"CARVELO)") + '\0' + R"(Windows"})", kShopInvalidRequest},
      {"a NUL in the shop's name", kPushTarget, shopNamePush(joinedByNul("Corner", "Pharmacy")).dump(),
       kShopInvalidRequest},
      {"a NUL in an expense's description", kPushTarget, expensePush(1, joinedByNul("Receipt", "1")).dump(),
       kShopInvalidRequest},
      {"a NUL in a sign-in's e-mail", identityTarget("/v1/accounts:signInWithPassword"),
       signInBody(joinedByNul("owner", "@shop.example")).dump(), kIdentityInvalidRequest},
      {"a NUL in a password reset's e-mail", identityTarget("/v1/accounts:sendOobCode"),
       Json{{"requestType", "PASSWORD_RESET"}, {"email", joinedByNul(kOwnerEmail, "")}}.dump(),
       kIdentityInvalidRequest},
  };
  for (const Case& c : cases) {
    const TestResponse refused = post(c.target, c.body);
    EXPECT_EQ(refused.status, 400) << c.what;
    EXPECT_EQ(refused.body, c.answer) << c.what;
  }
  EXPECT_EQ(stored(), nothingYet);

  // The same texts without the NUL are taken: the refusals were the NUL's alone, and took no sequence.
  EXPECT_EQ(post(kRegisterTarget, registration("CARVELO Windows").dump()).status, 428);
  for (const Json& push : {shopNamePush("Corner Pharmacy"), expensePush(2, "Receipt 1")}) {
    const TestResponse accepted = post(kPushTarget, push.dump());
    ASSERT_EQ(accepted.status, 200) << accepted.body;
    EXPECT_EQ(parseJson(accepted.body).at("results").at(0).at("status"), "accepted") << accepted.body;
  }
  EXPECT_NE(admin({"list-devices", kShop}).output.find("till-2\tpending\t"), std::string::npos);
  EXPECT_EQ(post(identityTarget("/v1/accounts:signInWithPassword"), signInBody(kOwnerEmail).dump()).status, 200);
}

TEST_F(SyncdRefusals, AThrottledSignInSaysWhenToTryAgain) {
  const std::string target = identityTarget("/v1/accounts:signInWithPassword");
  const std::string wrong = Json{{"email", kOwnerEmail}, {"password", "wrong"}, {"returnSecureToken", true}}.dump();
  // Five failures are free; each one after them locks twice as long as the one before, from a second on, so a
  // lock soon outlasts the next try.
  int failures = 0;
  TestResponse answer = post(target, wrong);
  for (; answer.status == 400 && failures < 16; answer = post(target, wrong)) ++failures;
  ASSERT_EQ(answer.status, 429) << answer.body;
  EXPECT_EQ(answer.body, R"({"error":{"message":"TOO_MANY_ATTEMPTS_TRY_LATER"}})");
  ASSERT_EQ(answer.headers.count("retry-after"), 1u);
  const std::string& seconds = answer.headers.at("retry-after");
  ASSERT_TRUE(!seconds.empty() && seconds.find_first_not_of("0123456789") == std::string::npos) << seconds;
  // What is left of the last failure's lock, in whole seconds.
  ASSERT_GT(failures, 5);
  EXPECT_GE(std::stoi(seconds), 1);
  EXPECT_LE(std::stoi(seconds), 1 << (failures - 6));
}

}  // namespace syncd_refusals_test
}  // namespace carvelo::testing
