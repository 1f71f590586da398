/*
 * Exercises ShopStore against a real database, covering shops, members and the outcome each
 * operation reports. Two tests walk a table of steps in which every step starts from the state the
 * one before left, and read the record back after each. Refusals are checked by comparing shopRows
 * before and after, so a write hidden behind a correct outcome still fails the test. Ids come from
 * uniqueId, which keeps the rows of one test apart from those of others.
 */
#include "service/store/shop_store.h"

#include "service/store/pg_error.h"
#include "service/store/store_test_support.h"
#include "service/support/test_database.h"

#include <gtest/gtest.h>

#include <functional>

namespace carvelo::testing {
namespace shop_store_test {

using service::MemberStatus;
using service::ShopStatus;
using service::StoreOutcome;

class ShopStoreTest : public DatabaseTest {};

TEST_F(ShopStoreTest, ShopsAreCreatedPendingAndApprovedOnce) {
  service::ShopStore store(connection());
  const std::string shopId = uniqueId("shop");
  struct Step {
    // Held as a function so that building the table runs nothing; the loop calls the operations in
    // order, and reordering the steps changes their outcomes.
    std::function<StoreOutcome()> operation;
    StoreOutcome outcome;
    ShopStatus status;
  };
  const Step steps[] = {
      {[&] { return store.createShop(shopId, "Kathmandu Pharmacy"); }, StoreOutcome::done, ShopStatus::pending},
      {[&] { return store.createShop(shopId, "Other name"); }, StoreOutcome::alreadyExists, ShopStatus::pending},
      {[&] { return store.approveShop(shopId); }, StoreOutcome::done, ShopStatus::active},
      {[&] { return store.approveShop(shopId); }, StoreOutcome::unchanged, ShopStatus::active},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    EXPECT_EQ(steps[i].operation(), steps[i].outcome) << "step " << i;
    const auto shop = store.shop(shopId);
    // Stops the test here, as the lines below dereference the shop.
    ASSERT_TRUE(shop) << "step " << i;
    EXPECT_EQ(shop->status, steps[i].status) << "step " << i;
    // Step 1 tries to create the same id with another name, so this also shows that a refused
    // creation does not overwrite the first name.
    EXPECT_EQ(shop->name, "Kathmandu Pharmacy") << "step " << i;
  }
  const auto shop = store.shop(shopId);
  EXPECT_EQ(shop->timezone, "Asia/Kathmandu");
  EXPECT_EQ(shop->journalHead, 0);
  EXPECT_EQ(shop->nextExpenseIndex, 1);
}

TEST_F(ShopStoreTest, MissingShopsAndBadValuesWriteNothing) {
  service::ShopStore store(connection());
  const std::string missing = uniqueId("missing");
  // For an id without rows this is "0/0/0/0/0": shops, members, the sum of their epochs, devices
  // and grants.
  const std::string before = shopRows(connection(), missing);
  EXPECT_EQ(store.approveShop(missing), StoreOutcome::notFound);
  EXPECT_EQ(store.addMember(missing, "uid-1", "owner"), StoreOutcome::notFound);
  EXPECT_EQ(store.setRole(missing, "uid-1", "owner"), StoreOutcome::notFound);
  EXPECT_EQ(store.deactivateMember(missing, "uid-1"), StoreOutcome::notFound);
  EXPECT_FALSE(store.shop(missing));
  // These two are refused by an exception, not an outcome. The connection must remain usable
  // afterwards, since the last check queries through it.
  EXPECT_THROW(store.createShop("not/an id", "Name"), pg::Error);
  EXPECT_THROW(store.createShop(missing, ""), pg::Error);
  EXPECT_EQ(shopRows(connection(), missing), before);
}

TEST_F(ShopStoreTest, TheAuthEpochRisesOnEveryRoleChangeAndDeactivation) {
  service::ShopStore store(connection());
  const std::string shopId = uniqueId("epoch");
  const std::string uid = "user-" + shopId;
  ASSERT_EQ(store.createShop(shopId, "Epoch"), StoreOutcome::done);
  struct Step {
    std::function<StoreOutcome()> operation;
    StoreOutcome outcome;
    const char* role;
    MemberStatus status;
    std::int64_t epoch;
  };
  // The epoch starts at 1 and rises by one with each change that takes effect: cashier 2,
  // deactivation 3, manager 4, joining again 5. Steps that end in alreadyExists or unchanged leave
  // it alone. A role can change while the member is inactive without making them active, and
  // adding an inactive member revives the same membership with its epoch carried on, not reset to
  // 1.
  const Step steps[] = {
      {[&] { return store.addMember(shopId, uid, "owner"); }, StoreOutcome::done, "owner", MemberStatus::active, 1},
      {[&] { return store.addMember(shopId, uid, "viewer"); }, StoreOutcome::alreadyExists, "owner",
       MemberStatus::active, 1},
      {[&] { return store.setRole(shopId, uid, "cashier"); }, StoreOutcome::done, "cashier", MemberStatus::active, 2},
      {[&] { return store.setRole(shopId, uid, "cashier"); }, StoreOutcome::unchanged, "cashier", MemberStatus::active,
       2},
      {[&] { return store.deactivateMember(shopId, uid); }, StoreOutcome::done, "cashier", MemberStatus::inactive, 3},
      {[&] { return store.deactivateMember(shopId, uid); }, StoreOutcome::unchanged, "cashier", MemberStatus::inactive,
       3},
      {[&] { return store.setRole(shopId, uid, "manager"); }, StoreOutcome::done, "manager", MemberStatus::inactive, 4},
      {[&] { return store.addMember(shopId, uid, "inventoryOperator"); }, StoreOutcome::done, "inventoryOperator",
       MemberStatus::active, 5},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    EXPECT_EQ(steps[i].operation(), steps[i].outcome) << "step " << i;
    const auto member = store.membership(shopId, uid);
    ASSERT_TRUE(member) << "step " << i;
    EXPECT_EQ(member->role, steps[i].role) << "step " << i;
    EXPECT_EQ(member->status, steps[i].status) << "step " << i;
    EXPECT_EQ(member->authEpoch, steps[i].epoch) << "step " << i;
  }
  // One shop and one member at epoch 5 begin this text with "1/1/5", so a refused change that
  // still raised the epoch would show.
  const std::string before = shopRows(connection(), shopId);
  EXPECT_THROW(store.setRole(shopId, uid, "superuser"), pg::Error);
  EXPECT_EQ(store.setRole(shopId, "someone-else", "owner"), StoreOutcome::notFound);
  EXPECT_EQ(shopRows(connection(), shopId), before);
}

TEST_F(ShopStoreTest, AUsersMembershipsCarryTheirShopsNamesAndStatus) {
  service::ShopStore store(connection());
  const std::string first = uniqueId("a-first");
  const std::string second = uniqueId("b-second");
  const std::string uid = "user-" + first;
  // The second shop is created and joined first, so the order expected below cannot be that of
  // insertion.
  ASSERT_EQ(store.createShop(second, "Second Shop"), StoreOutcome::done);
  ASSERT_EQ(store.createShop(first, "First Shop"), StoreOutcome::done);
  ASSERT_EQ(store.approveShop(first), StoreOutcome::done);
  ASSERT_EQ(store.addMember(second, uid, "cashier"), StoreOutcome::done);
  ASSERT_EQ(store.addMember(first, uid, "owner"), StoreOutcome::done);
  // Another user in the same shop, who must not appear in this user's list.
  ASSERT_EQ(store.addMember(first, "other-" + uid, "viewer"), StoreOutcome::done);
  ASSERT_EQ(store.deactivateMember(second, uid), StoreOutcome::done);

  const auto memberships = store.memberships(uid);
  ASSERT_EQ(memberships.size(), 2u);
  EXPECT_EQ(memberships[0].shopId, first);
  EXPECT_EQ(memberships[0].shopName, "First Shop");
  EXPECT_EQ(memberships[0].shopStatus, ShopStatus::active);
  EXPECT_EQ(memberships[0].role, "owner");
  EXPECT_EQ(memberships[0].status, MemberStatus::active);
  EXPECT_EQ(memberships[1].shopId, second);
  EXPECT_EQ(memberships[1].shopName, "Second Shop");
  EXPECT_EQ(memberships[1].shopStatus, ShopStatus::pending);
  EXPECT_EQ(memberships[1].status, MemberStatus::inactive);
  // 1 from joining and one more from the deactivation. An inactive membership stays in the list
  // with its status.
  EXPECT_EQ(memberships[1].authEpoch, 2);
  // A user without memberships gets an empty list, not an error.
  EXPECT_TRUE(store.memberships("nobody-" + uid).empty());
}

}  // namespace shop_store_test
}  // namespace carvelo::testing
