/*
 * Prepares the shops, members and devices that the route tests start from, and compares the
 * answers they get. SetUp makes one approved and one pending shop, which the other helpers build
 * on, so it has to run before them. The helpers write straight through the stores; the routes
 * under test come from makeRoutes, with a clock the test can move.
 */
#include "service/routes/shop_routes_fixture.h"

#include "service/store/device_store.h"
#include "service/store/shop_store.h"
#include "service/store/store_test_support.h"

namespace carvelo::testing {

using service::StoreOutcome;

void ShopRoutesTest::SetUp() {
  DatabaseTest::SetUp();
  // A skip in the base SetUp ends that function alone, so this one must leave too before it uses
  // the connection.
  if (IsSkipped()) return;
  // The prefixes matter to the businesses test, which expects "routes" to sort before "waiting".
  shop_ = uniqueId("routes");
  pendingShop_ = uniqueId("waiting");
  service::ShopStore shops(connection());
  ASSERT_EQ(shops.createShop(shop_, "Routes Pharmacy"), StoreOutcome::done);
  ASSERT_EQ(shops.approveShop(shop_), StoreOutcome::done);
  ASSERT_EQ(shops.createShop(pendingShop_, "Waiting Pharmacy"), StoreOutcome::done);
}

std::string ShopRoutesTest::member(const std::string& role, const std::string& shopId) {
  const std::string uid = uniqueId(role);
  EXPECT_EQ(service::ShopStore(connection()).addMember(shopId, uid, role), StoreOutcome::done);
  return uid;
}

std::string ShopRoutesTest::device(const std::string& uid, const std::string& shopId, bool approve) {
  const std::string deviceId = uniqueId("device");
  service::DeviceStore devices(connection());
  EXPECT_EQ(devices.registerDevice(shopId, deviceId, uid, "CARVELO Windows").outcome, StoreOutcome::done);
  // Registration leaves the device waiting, and with approve false it stays so.
  if (approve) {
    EXPECT_EQ(devices.approveDevice(shopId, deviceId), StoreOutcome::done);
  }
  return deviceId;
}

service::RouteCall ShopRoutesTest::call(const std::string& uid, const std::string& shopId,
                                        std::map<std::string, std::string> query, std::optional<Json> body) const {
  return service::RouteCall{uid, shopId, std::move(query), std::move(body)};
}

std::string ShopRoutesTest::rows(const std::string& shopId) { return shopRows(connection(), shopId); }

std::vector<ShopRoutesTest::AccessCase> ShopRoutesTest::accessRefusals() {
  service::ShopStore shops(connection());
  service::DeviceStore devices(connection());
  const std::string owner = member("owner");
  const std::string inactive = member("cashier");
  // Approved before the member is deactivated, so the refusal can be laid to the membership.
  const std::string inactiveDevice = device(inactive);
  EXPECT_EQ(shops.deactivateMember(shop_, inactive), StoreOutcome::done);
  const std::string waiting = device(owner, shop_, false);
  const std::string revoked = device(owner);
  EXPECT_EQ(devices.revokeDevice(shop_, revoked), StoreOutcome::done);
  const std::string othersDevice = device(member("manager"));
  const std::string pendingOwner = member("owner", pendingShop_);
  // This device is not approved either, yet its case expects businessApprovalRequired: the shop's
  // state is reported ahead of the device's.
  const std::string pendingDevice = device(pendingOwner, pendingShop_, false);
  // A stranger and a missing shop give the same notMember, so the answer does not tell whether a
  // shop exists.
  return {
      {"inactive member", inactive, shop_, inactiveDevice, 403, "memberInactive"},
      {"waiting device", owner, shop_, waiting, 428, "deviceApprovalRequired"},
      {"revoked device", owner, shop_, revoked, 403, "deviceRevoked"},
      {"another user's device", owner, shop_, othersDevice, 403, "deviceOfAnotherUser"},
      {"unknown device", owner, shop_, "never-registered", 403, "deviceNotRegistered"},
      {"not a member", uniqueId("stranger"), shop_, othersDevice, 403, "notMember"},
      {"no such shop", owner, uniqueId("nowhere"), othersDevice, 403, "notMember"},
      {"pending shop", pendingOwner, pendingShop_, pendingDevice, 403, "businessApprovalRequired"},
      {"bad device id", owner, shop_, "bad id", 400, "invalidRequest"},
      {"long device id", owner, shop_, std::string(81, 'd'), 400, "invalidRequest"},
      {"bad shop id", owner, "shop/1", revoked, 400, "invalidRequest"},
      {"shop id longer than a device lists", owner, std::string(65, 's'), revoked, 400, "invalidRequest"},
  };
}

service::ShopRoutes ShopRoutesTest::makeRoutes(service::OfflineGrantPolicy policy) {
  // Made once and kept for the whole run, so routes built by separate calls sign with the same
  // key.
  static const service::GrantKey key = service::GrantKey::generate();
  // The clock reads now_ through this fixture at the time of use, so a change shows in the next
  // answer, and the routes must not outlive the fixture.
  return service::ShopRoutes(key, {kProject, std::move(policy)}, [this] { return now_; });
}

void expectRefusal(const service::RouteAnswer& answer, int status, const std::string& code) {
  EXPECT_EQ(answer.status, status) << answer.body.dump();
  // The whole body is compared, so a refusal with an extra member fails. The code goes in
  // unescaped and must hold no quote.
  EXPECT_EQ(answer.body, Json::parse(R"({"detail":{"code":")" + code + R"("}})")) << answer.body.dump();
}

std::vector<std::string> memberNames(const Json& object) {
  std::vector<std::string> names;
  // Follows the object's own iteration order, which lets the tests check the order of members as
  // well as their names.
  for (auto it = object.begin(); it != object.end(); ++it) names.push_back(it.key());
  return names;
}

}  // namespace carvelo::testing
