/*
 * Checks the list of shops a user belongs to. The route works from the uid, so the calls pass an
 * empty shop id, and it refuses a query or a body.
 */
#include "service/routes/shop_routes_fixture.h"

#include "service/store/shop_store.h"

#include <gtest/gtest.h>

namespace carvelo::testing {
namespace businesses_route_test {

using BusinessesRouteTest = ShopRoutesTest;

TEST_F(BusinessesRouteTest, ListsTheUsersActiveMembershipsWithTheShopsStatus) {
  const std::string uid = member("cashier");
  service::ShopStore shops(connection());
  // The user is an active cashier in the approved shop, an owner in the pending one and a
  // deactivated viewer in a third. The pending shop is still listed, so the third is missing
  // because of the membership, not for want of approval.
  ASSERT_EQ(shops.addMember(pendingShop_, uid, "owner"), service::StoreOutcome::done);
  const std::string gone = uniqueId("gone");
  ASSERT_EQ(shops.createShop(gone, "Gone Pharmacy"), service::StoreOutcome::done);
  ASSERT_EQ(shops.addMember(gone, uid, "viewer"), service::StoreOutcome::done);
  ASSERT_EQ(shops.deactivateMember(gone, uid), service::StoreOutcome::done);

  const service::RouteAnswer answer = routes_.businesses(connection(), call(uid, ""));
  ASSERT_EQ(answer.status, 200);
  // Memberships come in shop id order: "routes-…" before "waiting-…".
  EXPECT_EQ(answer.body, Json::parse(R"({"businesses":[)"
                                     R"({"shopId":")" +
                                     shop_ +
                                     R"(","role":"cashier","status":"active",)"
                                     R"("businessName":"Routes Pharmacy"},)"
                                     R"({"shopId":")" +
                                     pendingShop_ +
                                     R"(","role":"owner",)"
                                     R"("status":"pendingApproval","businessName":"Waiting Pharmacy"}]})"));

  // A user without memberships gets 200 and an empty list, not a refusal.
  const service::RouteAnswer none = routes_.businesses(connection(), call(uniqueId("nobody"), ""));
  EXPECT_EQ(none.status, 200);
  EXPECT_EQ(none.body, Json::parse(R"({"businesses":[]})"));
}

TEST_F(BusinessesRouteTest, AQueryOrABodyIsAnInvalidRequest) {
  const std::string uid = member("owner");
  expectRefusal(routes_.businesses(connection(), call(uid, "", {{"deviceId", "d"}})), 400, "invalidRequest");
  // An empty object already counts as a body.
  expectRefusal(routes_.businesses(connection(), call(uid, "", {}, Json::object())), 400, "invalidRequest");
}

}  // namespace businesses_route_test
}  // namespace carvelo::testing
