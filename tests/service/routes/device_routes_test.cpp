/*
 * Takes devices through registration, approval and revocation. A first registration stores the
 * device and answers 428; approval is done straight through DeviceStore, after which the same call
 * answers 200. Revocation goes through its own route and then shows in evidence. The tests compare
 * rows() around calls that must not write, so a refusal that still changes the shop fails.
 */
#include "service/routes/shop_routes_fixture.h"

#include "service/store/device_store.h"
#include "service/store/shop_store.h"

#include <gtest/gtest.h>

#include <functional>

namespace carvelo::testing {
namespace device_routes_test {

using DeviceRoutesTest = ShopRoutesTest;

// The id is spliced into JSON text unescaped, so it must hold no quote or backslash.
Json registration(const std::string& deviceId) {
  return Json::parse(R"({"deviceId":")" + deviceId + R"(","displayName":"CARVELO Windows"})");
}

TEST_F(DeviceRoutesTest, ANewDeviceWaitsForApprovalAndEveryRefusalHasItsCode) {
  const std::string owner = member("owner");
  const std::string cashier = member("cashier");
  const std::string inactive = member("manager");
  ASSERT_EQ(service::ShopStore(connection()).deactivateMember(shop_, inactive), service::StoreOutcome::done);
  const std::string waitingOwner = member("owner", pendingShop_);
  const std::string revoked = device(cashier);
  service::DeviceStore devices(connection());
  ASSERT_EQ(devices.revokeDevice(shop_, revoked), service::StoreOutcome::done);
  const std::string deviceId = uniqueId("device");

  struct Step {
    const char* what;
    // Runs ahead of the call on every step, so a step without preparation still needs a lambda
    // that does nothing: calling an empty std::function throws.
    std::function<void()> before;
    std::string uid;
    std::string shopId;
    Json body;
    int status;
    std::string code;  // empty: {"deviceId","status":"approved"}
    // Whether the call changes the shop's rows. The first registration does; asking again while
    // the device waits must not.
    bool writes;
  };
  const std::function<void()> nothing = [] {};
  // The first four steps share deviceId and depend on their order: the first stores it, the second
  // finds it waiting, the third approves it before the call, and the fourth meets it as the
  // owner's device.
  const Step steps[] = {
      {"new device", nothing, owner, shop_, registration(deviceId), 428, "deviceApprovalRequired", true},
      {"still waiting", nothing, owner, shop_, registration(deviceId), 428, "deviceApprovalRequired", false},
      {"approved", [&] { devices.approveDevice(shop_, deviceId); }, owner, shop_, registration(deviceId), 200, "",
       false},
      {"another user's device", nothing, cashier, shop_, registration(deviceId), 409, "deviceOfAnotherUser", false},
      {"revoked device", nothing, cashier, shop_, registration(revoked), 403, "deviceRevoked", false},
      {"not a member", nothing, uniqueId("stranger"), shop_, registration(uniqueId("device")), 403, "notMember", false},
      {"no such shop", nothing, owner, uniqueId("nowhere"), registration(uniqueId("device")), 403, "notMember", false},
      {"inactive member", nothing, inactive, shop_, registration(uniqueId("device")), 403, "memberInactive", false},
  };
  for (const Step& step : steps) {
    step.before();
    // Taken after before(), so the approval is not counted as a write of the route.
    const std::string before = rows();
    const service::RouteAnswer answer =
        routes_.registerDevice(connection(), call(step.uid, step.shopId, {}, step.body));
    if (step.code.empty()) {
      EXPECT_EQ(answer.status, 200) << step.what;
      EXPECT_EQ(answer.body, Json::parse(R"({"deviceId":")" + deviceId + R"(","status":"approved"})")) << step.what;
    } else {
      SCOPED_TRACE(step.what);
      // Registering another user's device is expected to give 409, while accessRefusals expects
      // 403 with the same code from the routes that use a device.
      expectRefusal(answer, step.status, step.code);
    }
    EXPECT_EQ(rows() != before, step.writes) << step.what;
  }

  const std::string waitingRows = rows(pendingShop_);
  // This owner is an active member, so the refusal stems from the shop's missing approval.
  expectRefusal(routes_.registerDevice(connection(), call(waitingOwner, pendingShop_, {}, registration("d-1"))), 403,
                "businessApprovalRequired");
  EXPECT_EQ(rows(pendingShop_), waitingRows);
}

TEST_F(DeviceRoutesTest, AMalformedRegistrationIsRefusedAndWritesNothing) {
  const std::string owner = member("owner");
  const std::string longId(81, 'a');
  // One defect per body: absent, not an object, a member missing or extra, a wrong type, a slash
  // in the id, an empty id, an id of 81 characters, and a name that is empty or too long.
  const std::optional<Json> bodies[] = {
      std::nullopt,
      Json::array(),
      Json::parse(R"({"deviceId":"d-1"})"),
      Json::parse(R"({"deviceId":"d-1","displayName":"CARVELO Windows","extra":"x"})"),
      Json::parse(R"({"deviceId":1,"displayName":"CARVELO Windows"})"),
      Json::parse(R"({"deviceId":"d-1","displayName":null})"),
      Json::parse(R"({"deviceId":"d/1","displayName":"CARVELO Windows"})"),
      Json::parse(R"({"deviceId":"","displayName":"CARVELO Windows"})"),
      Json::parse(R"({"deviceId":")" + longId + R"(","displayName":"CARVELO Windows"})"),
      Json::parse(R"({"deviceId":"d-1","displayName":""})"),
      Json::parse(R"({"deviceId":"d-1","displayName":")" + std::string(201, 'n') + R"("})"),
  };
  const std::string before = rows();
  for (const std::optional<Json>& body : bodies) {
    SCOPED_TRACE(body ? body->dump() : "no body");
    expectRefusal(routes_.registerDevice(connection(), call(owner, shop_, {}, body)), 400, "invalidRequest");
  }
  expectRefusal(routes_.registerDevice(connection(), call(owner, shop_, {{"deviceId", "d-1"}}, registration("d-1"))),
                400, "invalidRequest");
  // A shop id with a space is malformed and gives 400; a well-formed id of no shop gives 403 in
  // the step table above.
  expectRefusal(routes_.registerDevice(connection(), call(owner, "bad shop", {}, registration("d-1"))), 400,
                "invalidRequest");
  // Compared before the last call, which passes the checks, stores a waiting device and so does
  // write.
  EXPECT_EQ(rows(), before);
  // 200 characters are a display name; 201 are not.
  const Json longest = Json::parse(R"({"deviceId":"d-1","displayName":")" + std::string(200, 'n') + R"("})");
  expectRefusal(routes_.registerDevice(connection(), call(owner, shop_, {}, longest)), 428, "deviceApprovalRequired");
}

TEST_F(DeviceRoutesTest, OnlyOwnersAndManagersRevokeDevices) {
  const std::string owner = member("owner");
  const std::string manager = member("manager");
  const std::string cashier = member("cashier");
  const std::string cashierDevice = device(cashier);
  const std::string managerDevice = device(manager);
  const auto revoke = [&](const std::string& uid, const std::string& deviceId) {
    return routes_.revokeDevice(connection(), call(uid, shop_, {}, Json{{"deviceId", deviceId}}));
  };

  struct Case {
    std::string uid;
    std::string deviceId;
    int status;
    std::string code;
  };
  const Case refusals[] = {
      {cashier, managerDevice, 403, "roleDenied"},
      {member("viewer"), managerDevice, 403, "roleDenied"},
      {member("inventoryOperator"), managerDevice, 403, "roleDenied"},
      {uniqueId("stranger"), managerDevice, 403, "notMember"},
      {owner, "no-such-device", 404, "deviceNotFound"},
      {owner, "bad/id", 400, "invalidRequest"},
  };
  // One snapshot spans all the refusals, so the devices they name must come through unchanged.
  const std::string before = rows();
  for (const Case& c : refusals) {
    SCOPED_TRACE(c.uid + " " + c.deviceId);
    expectRefusal(revoke(c.uid, c.deviceId), c.status, c.code);
  }
  // Sent without the revoke helper, which builds just the one-member body.
  expectRefusal(routes_.revokeDevice(connection(), call(owner, shop_, {}, Json::parse(R"({"deviceId":"a","x":"y"})"))),
                400, "invalidRequest");
  EXPECT_EQ(rows(), before);

  // The manager revokes a device the owner has just revoked and gets the same 200, so a repeat is
  // not an error.
  for (const std::string& uid : {owner, manager}) {
    const service::RouteAnswer answer = revoke(uid, cashierDevice);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, Json::parse(R"({"deviceId":")" + cashierDevice + R"(","status":"revoked"})"));
  }
  // Seen from the device's side: evidence now refuses the cashier.
  expectRefusal(routes_.evidence(connection(), call(cashier, shop_, {{"deviceId", cashierDevice}})), 403,
                "deviceRevoked");
}

}  // namespace device_routes_test
}  // namespace carvelo::testing
