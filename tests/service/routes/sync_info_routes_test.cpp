/*
 * Exercises the capabilities and syncStatus routes by calling them directly on the fixture's
 * routes_ with the test database connection, without a server in between. The tests first make a
 * member and then a device of that member, because a call names a user, a shop and a device.
 * Columns that the routes report are set by plain SQL, so an answer can be tied to one stored
 * value. The refusals of the fixture are run against both routes.
 */
#include "service/routes/shop_routes_fixture.h"

#include <gtest/gtest.h>

namespace carvelo::testing {
namespace sync_info_routes_test {

using SyncInfoRoutesTest = ShopRoutesTest;

TEST_F(SyncInfoRoutesTest, CapabilitiesDescribeTheHostedDeploymentForTheMembersRole) {
  struct Case {
    const char* role;
    Json allowed;
  };
  // Allowed commands are compared as JSON arrays, so their order counts as well as their presence.
  // A viewer gets an empty array rather than no member at all.
  const Case cases[] = {
      {"owner", Json::parse(R"(["medicine.register","medicine.edit","batch.register","purchase.confirm",)"
                            R"("sale.confirm","party.save","payment.record","return.record","expense.record",)"
                            R"("expense.reverse","preferences.save","reminder.status","stock.adjust"])")},
      {"cashier", Json::parse(R"(["sale.confirm","reminder.status"])")},
      {"inventoryOperator",
       Json::parse(R"(["medicine.register","medicine.edit","batch.register","purchase.confirm"])")},
      {"viewer", Json::array()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.role);
    const std::string uid = member(c.role);
    const std::string deviceId = device(uid);
    const service::RouteAnswer answer = routes_.capabilities(connection(), call(uid, shop_, {{"deviceId", deviceId}}));
    ASSERT_EQ(answer.status, 200);
    Json deployment = Json::object();
    deployment["contract"] = "carvelo-hosted-ledger-v2-r4";
    deployment["firebaseProject"] = "carvelo-prod";
    deployment["uid"] = uid;
    deployment["shopId"] = shop_;
    deployment["deviceId"] = deviceId;
    // The whole body is compared, so a member added to or dropped from the answer fails the test.
    // The mode is "empty" because this new shop has no journal entries.
    Json expected = Json::object();
    expected["v2Ready"] = true;
    expected["ledgerMode"] = "empty";
    expected["timezone"] = "Asia/Kathmandu";
    expected["bootstrap"] = "journalReplayPinnedV2";
    expected["supportedOperationTypes"] = Json::array({"ledger.commit.v2"});
    expected["allowedCommands"] = c.allowed;
    expected["role"] = c.role;
    expected["hostedDeployment"] = deployment;
    EXPECT_EQ(answer.body, expected);
  }
}

TEST_F(SyncInfoRoutesTest, ALedgerWithEntriesIsInV2Mode) {
  const std::string uid = member("owner");
  const std::string deviceId = device(uid);
  // Moving the head is the only change to the shop, so the mode must follow from journal_head and
  // not from stored entries.
  connection().exec("UPDATE shop SET journal_head = 3 WHERE id = $1", {shop_});
  const service::RouteAnswer answer = routes_.capabilities(connection(), call(uid, shop_, {{"deviceId", deviceId}}));
  EXPECT_EQ(answer.body.at("ledgerMode"), "v2");
}

TEST_F(SyncInfoRoutesTest, StatusAnswersTheDevicesLastSequence) {
  const std::string uid = member("cashier");
  const std::string deviceId = device(uid);
  const std::string other = device(uid);
  // Both devices belong to the same user and shop. Only the second is moved to 7, so an answer
  // looked up by user or shop would fail one of the two cases.
  connection().exec("UPDATE device SET last_seq = 7 WHERE shop_id = $1 AND device_id = $2", {shop_, other});
  const std::pair<std::string, std::int64_t> cases[] = {{deviceId, 0}, {other, 7}};
  for (const auto& [id, lastSeq] : cases) {
    const service::RouteAnswer answer = routes_.syncStatus(connection(), call(uid, shop_, {{"deviceId", id}}));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, Json::parse(R"({"lastSeq":)" + std::to_string(lastSeq) + "}"));
  }
}

TEST_F(SyncInfoRoutesTest, CapabilitiesAndStatusShareTheDeviceRefusals) {
  for (const AccessCase& c : accessRefusals()) {
    SCOPED_TRACE(c.what);
    expectRefusal(routes_.capabilities(connection(), call(c.uid, c.shopId, {{"deviceId", c.deviceId}})), c.status,
                  c.code);
    expectRefusal(routes_.syncStatus(connection(), call(c.uid, c.shopId, {{"deviceId", c.deviceId}})), c.status,
                  c.code);
  }
  // An owner with an approved device would pass the access check, so the 400 answers below come
  // from the request's shape: no deviceId, an unknown query name, and a body, even an empty
  // object.
  const std::string uid = member("owner");
  const std::string deviceId = device(uid);
  expectRefusal(routes_.syncStatus(connection(), call(uid, shop_, {})), 400, "invalidRequest");
  expectRefusal(routes_.capabilities(connection(), call(uid, shop_, {{"deviceId", deviceId}, {"extra", "1"}})), 400,
                "invalidRequest");
  expectRefusal(routes_.syncStatus(connection(), call(uid, shop_, {{"deviceId", deviceId}}, Json::object())), 400,
                "invalidRequest");
}

}  // namespace sync_info_routes_test
}  // namespace carvelo::testing
