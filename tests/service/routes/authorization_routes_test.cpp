/*
 * Exercises two routes that tell a device what its user may do: evidence, which answers the
 * current role and epoch, and offlineGrant, which answers a signed, time-limited list of actions
 * and records it. The success cases first create a member and an approved device, since both
 * routes refuse without them. Grants pass through readGrant, which checks envelope, encoding and
 * signature before a test looks at the payload. Refusals are compared by status and code, and for
 * grants also by the shop's rows before and after.
 */
#include "service/routes/shop_routes_fixture.h"

#include "core/support/base64url.h"
#include "service/grants/offline_grant.h"
#include "service/store/device_store.h"
#include "service/store/shop_store.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace carvelo::testing {
namespace authorization_routes_test {

using AuthorizationRoutesTest = ShopRoutesTest;

TEST_F(AuthorizationRoutesTest, EvidenceHasExactlyTheEightMembersAndActiveIsAlwaysTrue) {
  const std::string uid = member("manager");
  const std::string deviceId = device(uid);
  const service::RouteAnswer answer = routes_.evidence(connection(), call(uid, shop_, {{"deviceId", deviceId}}));
  ASSERT_EQ(answer.status, 200);
  Json expected = Json::object();
  expected["uid"] = uid;
  expected["shopId"] = shop_;
  expected["deviceId"] = deviceId;
  expected["role"] = "manager";
  expected["authEpoch"] = 1;
  expected["policyVersion"] = 1;
  expected["active"] = true;
  expected["serverTime"] = kNow;
  // Comparing the whole body makes an extra or missing member fail, not just a wrong value.
  EXPECT_EQ(answer.body, expected);
  EXPECT_LE(answer.body.dump().size(), 16384u);

  // A role change raises the epoch; a deactivation is a refusal, never active:false.
  ASSERT_EQ(service::ShopStore(connection()).setRole(shop_, uid, "cashier"), service::StoreOutcome::done);
  // serverTime must follow now_, so the clock moves by 5 to tell a fresh answer from a repeated
  // one.
  now_ = kNow + 5;
  const service::RouteAnswer changed = routes_.evidence(connection(), call(uid, shop_, {{"deviceId", deviceId}}));
  EXPECT_EQ(changed.body.at("role"), "cashier");
  EXPECT_EQ(changed.body.at("authEpoch"), 2);
  EXPECT_EQ(changed.body.at("serverTime"), kNow + 5);
  ASSERT_EQ(service::ShopStore(connection()).deactivateMember(shop_, uid), service::StoreOutcome::done);
  expectRefusal(routes_.evidence(connection(), call(uid, shop_, {{"deviceId", deviceId}})), 403, "memberInactive");
}

TEST_F(AuthorizationRoutesTest, EvidenceRefusals) {
  for (const AccessCase& c : accessRefusals()) {
    SCOPED_TRACE(c.what);
    expectRefusal(routes_.evidence(connection(), call(c.uid, c.shopId, {{"deviceId", c.deviceId}})), c.status, c.code);
  }
  // Member and device are good from here on, so the 400 can come from the shape of the call alone:
  // no query, a wrong name, an extra name and, last, a body, where even an empty object counts as
  // one.
  const std::string uid = member("owner");
  const std::string deviceId = device(uid);
  const std::map<std::string, std::string> queries[] = {
      {}, {{"device", deviceId}}, {{"deviceId", deviceId}, {"x", "1"}}};
  for (const auto& query : queries) {
    expectRefusal(routes_.evidence(connection(), call(uid, shop_, query)), 400, "invalidRequest");
  }
  expectRefusal(routes_.evidence(connection(), call(uid, shop_, {{"deviceId", deviceId}}, Json::object())), 400,
                "invalidRequest");
}

// The grant as the device reads it: the envelope, the payload's canonical
// text and the signature over the domain; answers the payload.
Json readGrant(const service::RouteAnswer& answer, const service::GrantKey& key) {
  // EXPECT, not ASSERT, because gtest's ASSERT macros return without a value and this function
  // must answer a Json.
  EXPECT_EQ(answer.status, 200) << answer.body.dump();
  const Json& envelope = answer.body;
  // Names are compared in the order the object holds them, so v must come first. This order is not
  // alphabetical, unlike the payload's below.
  EXPECT_EQ(memberNames(envelope), (std::vector<std::string>{"v", "kid", "payload", "signature"}));
  EXPECT_EQ(envelope.at("v"), 1);
  EXPECT_TRUE(envelope.at("v").is_number_integer());
  EXPECT_EQ(envelope.at("kid"), "carvelo-prod-1");
  EXPECT_LE(envelope.dump().size(), 16384u);
  const std::string payloadText = envelope.at("payload").get<std::string>();
  const std::string signatureText = envelope.at("signature").get<std::string>();
  const std::regex base64url("^[A-Za-z0-9_-]+$");
  EXPECT_TRUE(std::regex_match(payloadText, base64url));
  EXPECT_TRUE(std::regex_match(signatureText, base64url));
  const std::optional<std::string> payload = base64urlDecode(payloadText);
  const std::optional<std::string> signature = base64urlDecode(signatureText);
  // Both optionals are dereferenced below, so a failed decode has to end here.
  if (!payload || !signature) {
    ADD_FAILURE() << "payload or signature is not base64url";
    return Json();
  }
  // Encoding again must give the same text. The last character can carry unused bits: a lenient
  // decoder reads both "QQ" and "QR" as "A", but encoding "A" gives "QQ".
  EXPECT_EQ(base64urlEncode(*payload), payloadText);
  // The signature covers a domain line, a key id line and the encoded payload text, not the
  // decoded bytes, so it is checked against the text as received.
  EXPECT_TRUE(service::verifyEd25519(key.publicKeyBytes(), "carvelo.offline-grant.v1\ncarvelo-prod-1\n" + payloadText,
                                     *signature));
  const Json decoded = Json::parse(*payload);
  EXPECT_EQ(memberNames(decoded), (std::vector<std::string>{"actions", "authEpoch", "deviceId", "exp", "grantId", "iat",
                                                            "policyVersion", "role", "shopId", "uid"}));
  // Parsing and dumping must bring back the same bytes, which rules out spare whitespace; the name
  // list above has settled the order of the members.
  EXPECT_EQ(decoded.dump(), *payload) << "not canonical";
  EXPECT_TRUE(std::regex_match(decoded.at("grantId").get<std::string>(), std::regex("^[A-Za-z0-9_:@.\\-]{1,128}$")));
  return decoded;
}

// Counts within one shop, so grants of other shops in the table do not disturb the comparison.
std::int64_t grantCount(pg::Connection& connection, const std::string& shopId) {
  return connection.exec("SELECT count(*) AS n FROM grant_issued WHERE shop_id = $1", {shopId}).integer(0, "n");
}

TEST_F(AuthorizationRoutesTest, AGrantListsTheRolesOfflineActionsAndIsRecorded) {
  struct Case {
    const char* role;
    std::vector<std::string> actions;
  };
  const Case cases[] = {
      {"owner", {"expense.record", "preferences.save", "reminder.status"}},
      {"manager", {"expense.record", "preferences.save", "reminder.status"}},
      {"cashier", {"reminder.status"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.role);
    const std::string uid = member(c.role);
    const std::string deviceId = device(uid);
    // Taken anew in each round, because the rounds write to the same shop: the count goes from 0
    // to 1, 2 and then 3.
    const std::int64_t before = grantCount(connection(), shop_);
    const service::RouteAnswer answer =
        routes_.offlineGrant(connection(), call(uid, shop_, {}, Json{{"deviceId", deviceId}}));
    const Json payload = readGrant(answer, routes_.grantKey());
    EXPECT_EQ(payload.at("actions"), Json(c.actions));
    EXPECT_EQ(payload.at("uid"), uid);
    EXPECT_EQ(payload.at("shopId"), shop_);
    EXPECT_EQ(payload.at("deviceId"), deviceId);
    EXPECT_EQ(payload.at("role"), c.role);
    EXPECT_EQ(payload.at("authEpoch"), 1);
    EXPECT_EQ(payload.at("policyVersion"), 1);
    EXPECT_EQ(payload.at("iat"), kNow);
    // 28800 seconds are a lease of 8 hours.
    EXPECT_EQ(payload.at("exp"), kNow + 28800);
    EXPECT_EQ(grantCount(connection(), shop_), before + 1);
    // Looking the row up by the signed grantId ties the record to this very grant. The ASSERT
    // below keeps row 0 from being read when there is none.
    const pg::Result row = connection().exec("SELECT actions, kid, iat, exp FROM grant_issued WHERE grant_id = $1",
                                             {payload.at("grantId").get<std::string>()});
    ASSERT_EQ(row.rows(), 1);
    EXPECT_EQ(row.integer(0, "iat"), kNow);
    EXPECT_EQ(row.text(0, "kid"), "carvelo-prod-1");
  }
}

TEST_F(AuthorizationRoutesTest, EachGrantHasItsOwnIdAndTheLeaseIsBounded) {
  const std::string uid = member("owner");
  const std::string deviceId = device(uid);
  // Configured seconds and the lease expected from them: 600 and 28800 pass unchanged, 86400 is
  // cut to 28800.
  const std::pair<std::int64_t, std::int64_t> leases[] = {{600, 600}, {28800, 28800}, {86400, 28800}};
  std::set<std::string> ids;
  for (const auto& [configured, lease] : leases) {
    service::OfflineGrantPolicy policy;
    policy.leaseSeconds = configured;
    // Each round builds its own routes, so the ids must differ across objects too; a repeat would
    // fold in the set and leave fewer than three.
    const service::ShopRoutes routes = makeRoutes(policy);
    const Json payload = readGrant(
        routes.offlineGrant(connection(), call(uid, shop_, {}, Json{{"deviceId", deviceId}})), routes.grantKey());
    EXPECT_EQ(payload.at("exp").get<std::int64_t>() - payload.at("iat").get<std::int64_t>(), lease) << configured;
    ids.insert(payload.at("grantId").get<std::string>());
  }
  EXPECT_EQ(ids.size(), std::size(leases));
}

TEST_F(AuthorizationRoutesTest, ARoleWithoutOfflineActionsGetsNoGrantAndNothingIsWritten) {
  for (const char* role : {"inventoryOperator", "viewer"}) {
    const std::string uid = member(role);
    const std::string deviceId = device(uid);
    // Taken after the member and device are stored, so a difference could come from the refused
    // call alone.
    const std::string before = rows();
    expectRefusal(routes_.offlineGrant(connection(), call(uid, shop_, {}, Json{{"deviceId", deviceId}})), 403,
                  "noOfflineActions");
    EXPECT_EQ(rows(), before) << role;
  }
  // Under a policy that allows one of its commands offline, an inventory operator gets that one.
  service::OfflineGrantPolicy wide;
  // The answer is what policy and role have in common: reminder.status is allowed offline here,
  // but this role does not get it.
  wide.offlineActions = {"reminder.status", "purchase.confirm"};
  const service::ShopRoutes routes = makeRoutes(wide);
  const std::string uid = member("inventoryOperator");
  const Json payload = readGrant(
      routes.offlineGrant(connection(), call(uid, shop_, {}, Json{{"deviceId", device(uid)}})), routes.grantKey());
  EXPECT_EQ(payload.at("actions"), Json::parse(R"(["purchase.confirm"])"));
}

TEST_F(AuthorizationRoutesTest, GrantRefusalsWriteNothing) {
  for (const AccessCase& c : accessRefusals()) {
    SCOPED_TRACE(c.what);
    // Both shops are watched because the "pending shop" case is addressed to the second one.
    const std::string before = rows(), pendingBefore = rows(pendingShop_);
    expectRefusal(routes_.offlineGrant(connection(), call(c.uid, c.shopId, {}, Json{{"deviceId", c.deviceId}})),
                  c.status, c.code);
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(rows(pendingShop_), pendingBefore);
  }
  const std::string uid = member("owner");
  const std::string deviceId = device(uid);
  // No body, a missing member, a number for the id, an extra member, and an array instead of an
  // object. The call after the loop has a good body and fails for the query beside it.
  const std::optional<Json> bodies[] = {std::nullopt, Json::object(), Json{{"deviceId", 7}},
                                        Json{{"deviceId", deviceId}, {"actions", "x"}}, Json::array({deviceId})};
  const std::string before = rows();
  for (const std::optional<Json>& body : bodies) {
    SCOPED_TRACE(body ? body->dump() : "no body");
    expectRefusal(routes_.offlineGrant(connection(), call(uid, shop_, {}, body)), 400, "invalidRequest");
  }
  expectRefusal(
      routes_.offlineGrant(connection(), call(uid, shop_, {{"deviceId", deviceId}}, Json{{"deviceId", deviceId}})), 400,
      "invalidRequest");
  EXPECT_EQ(rows(), before);
}

}  // namespace authorization_routes_test
}  // namespace carvelo::testing
