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

// The text with its one `marker` replaced by a raw NUL byte.
std::string rawNulIn(std::string text, char marker) {
  text[text.find(marker)] = '\0';
  return text;
}

// What the refused requests carry, each with and without a NUL.
Json registration(const std::string& displayName) { return {{"deviceId", "till-2"}, {"displayName", displayName}}; }

Json shopNameOperation(std::int64_t seq, const std::string& shopName) {
  return wireOperation(
      "name-" + std::to_string(seq), seq,
      ledgerPayload("preferences.save", {{"key", "name-" + std::to_string(seq)}, {"values", {{"clinic", shopName}}}},
                    Json::object(), {{referenceKeyOf("preferences", "shop"), 0}}));
}

Json shopNamePush(const std::string& shopName) { return pushBody("till-1", {shopNameOperation(1, shopName)}); }

Json expenseOperation(std::int64_t seq, const std::string& description) {
  Json payload = expensePayload(seq, "2026-12-16");
  payload["command"]["description"] = description;
  return wireOperation("expense-" + std::to_string(seq), seq, std::move(payload));
}

Json expensePush(std::int64_t seq, const std::string& description) {
  return pushBody("till-1", {expenseOperation(seq, description)});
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

TEST_F(SyncdRefusals, ANulInAnyTextOutsideAPushedOperationIsRefusedAndNothingIsStored) {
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
      {"a NUL in a push's device id", kPushTarget,
       pushBody(joinedByNul("till", "1"), {expenseOperation(1, "Receipt 1")}).dump(), kShopInvalidRequest},
      {"a NUL in a pushed operation's id", kPushTarget,
       pushBody("till-1", {wireOperation(joinedByNul("expense", "1"), 1, expensePayload(1, "2026-12-16"))}).dump(),
       kShopInvalidRequest},
      // JSON text holds no raw control character, not even the push's.
      {"a raw NUL in a pushed text", kPushTarget, rawNulIn(expensePush(1, "Receipt ~").dump(), '~'),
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

// A paste can bring a NUL into any text a till saves. Refusing the push would hold back every later operation of
// the till, which retries a refused push for ever: the operation alone is a conflict, journalled in PostgreSQL with
// its NUL escaped in the entry's text, and the push's other operations are decided as ever.
TEST_F(SyncdRefusals, ANulInAPushedOperationsTextIsThatOperationsConflictAlone) {
  const Json pushed =
      pushBody("till-1", {expenseOperation(1, joinedByNul("Receipt", "1")), shopNameOperation(2, "Corner Pharmacy")});
  const TestResponse answer = post(kPushTarget, pushed.dump());
  ASSERT_EQ(answer.status, 200) << answer.body;
  const Json results = parseJson(answer.body).at("results");
  ASSERT_EQ(results.size(), 2u) << answer.body;
  EXPECT_EQ(results.at(0).at("status"), "conflict");
  EXPECT_EQ(results.at(0).at("conflictCode"), "invalidRecordField");
  EXPECT_EQ(results.at(1).at("status"), "accepted") << answer.body;

  // The journal as a device pulls it holds both, the first as it was pushed.
  const TestResponse pulled =
      connect()->request("GET", "/v1/shops/shop-1/sync/pull?deviceId=till-1&after=0&limit=100", {}, bearer_);
  ASSERT_EQ(pulled.status, 200) << pulled.body;
  const Json entries = parseJson(pulled.body).at("entries");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries.at(0).at("operation"), pushed.at("operations").at(0));
  EXPECT_EQ(entries.at(0).at("conflictCode"), "invalidRecordField");
  EXPECT_EQ(entries.at(1).at("status"), "accepted");

  // A retry of the same push is a replay that answers the same; the till's next operation follows.
  const TestResponse replayed = post(kPushTarget, pushed.dump());
  ASSERT_EQ(replayed.status, 200) << replayed.body;
  EXPECT_EQ(replayed.body, answer.body);
  const TestResponse next = post(kPushTarget, expensePush(3, "Receipt 3").dump());
  ASSERT_EQ(next.status, 200) << next.body;
  EXPECT_EQ(parseJson(next.body).at("results").at(0).at("status"), "accepted") << next.body;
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
