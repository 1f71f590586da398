/*
 * Tests how DeviceStore keeps devices, reads access and records grants in a real PostgreSQL
 * database. A device goes from registration to approval to revocation, and the outcomes done,
 * unchanged, conflict and notFound tell what a call did. Expected refusals come back as outcomes,
 * while values the database rejects arrive as pg::Error. Tests of refusals compare a text of the
 * shop's rows from before and after, which shows that nothing was written. Registering a device
 * and issuing a grant can also take a check that sees the access data and stops the write by
 * throwing.
 */
#include "service/store/device_store.h"

#include "service/store/pg_error.h"
#include "service/store/shop_store.h"
#include "service/store/store_test_support.h"
#include "service/support/test_database.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include <functional>

namespace carvelo::testing {
namespace device_store_test {

using service::DeviceStatus;
using service::StoreOutcome;

// Gives each test a shop of its own with one member, "owner-uid". The id comes from uniqueId, so
// fixed device names such as "till" don't clash between tests.
class DeviceStoreTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    // A skip in the base SetUp only returns from that function, so this one must stop by itself
    // before it uses the connection.
    if (IsSkipped()) return;
    shopId_ = uniqueId("devices");
    service::ShopStore shops(connection());
    ASSERT_EQ(shops.createShop(shopId_, "Devices"), StoreOutcome::done);
    ASSERT_EQ(shops.addMember(shopId_, "owner-uid", "owner"), StoreOutcome::done);
  }
  std::string shopId_;
};

// Walks one device through its states in order, where each step starts from the status the step
// before has left. Revoked is the end: approving again is a conflict, and registering again
// reports unchanged but leaves the device revoked.
TEST_F(DeviceStoreTest, ADeviceWaitsForApprovalAndARevocationIsFinal) {
  service::DeviceStore store(connection());
  // The operation is stored as a function so that it runs in the loop below, not while the table
  // is being built.
  struct Step {
    std::function<StoreOutcome()> operation;
    StoreOutcome outcome;
    DeviceStatus status;
  };
  const auto registration = [&](const char* uid) {
    return store.registerDevice(shopId_, "device-1", uid, "CARVELO Windows").outcome;
  };
  const Step steps[] = {
      {[&] { return registration("owner-uid"); }, StoreOutcome::done, DeviceStatus::pending},
      {[&] { return registration("owner-uid"); }, StoreOutcome::unchanged, DeviceStatus::pending},
      {[&] { return registration("cashier-uid"); }, StoreOutcome::conflict, DeviceStatus::pending},
      {[&] { return store.approveDevice(shopId_, "device-1"); }, StoreOutcome::done, DeviceStatus::approved},
      {[&] { return store.approveDevice(shopId_, "device-1"); }, StoreOutcome::unchanged, DeviceStatus::approved},
      {[&] { return store.revokeDevice(shopId_, "device-1"); }, StoreOutcome::done, DeviceStatus::revoked},
      {[&] { return store.revokeDevice(shopId_, "device-1"); }, StoreOutcome::unchanged, DeviceStatus::revoked},
      {[&] { return store.approveDevice(shopId_, "device-1"); }, StoreOutcome::conflict, DeviceStatus::revoked},
      {[&] { return registration("owner-uid"); }, StoreOutcome::unchanged, DeviceStatus::revoked},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    EXPECT_EQ(steps[i].operation(), steps[i].outcome) << "step " << i;
    const auto device = store.device(shopId_, "device-1");
    // Stops the test here if there is no device, since the lines below dereference it.
    ASSERT_TRUE(device) << "step " << i;
    EXPECT_EQ(device->status, steps[i].status) << "step " << i;
    // Guards step 2 above all: the conflicting registration by "cashier-uid" must not take the
    // device over from its first user.
    EXPECT_EQ(device->uid, "owner-uid") << "step " << i;
    EXPECT_EQ(device->displayName, "CARVELO Windows") << "step " << i;
    EXPECT_EQ(device->lastSeq, 0) << "step " << i;
  }
}

TEST_F(DeviceStoreTest, RefusedRegistrationsAndMissingDevicesWriteNothing) {
  service::DeviceStore store(connection());
  ASSERT_EQ(store.registerDevice(shopId_, "taken", "owner-uid", "First").outcome, StoreOutcome::done);
  const std::string missingShop = uniqueId("no-shop");
  // Taken after "taken" is registered, so the comparison at the end also notices a change to that
  // existing device.
  const std::string before = shopRows(connection(), shopId_);
  const std::string missingBefore = shopRows(connection(), missingShop);

  // A conflict hands back the device as it is stored, so the caller sees the first user and not
  // the one just refused.
  const auto taken = store.registerDevice(shopId_, "taken", "cashier-uid", "Second");
  EXPECT_EQ(taken.outcome, StoreOutcome::conflict);
  EXPECT_EQ(taken.device->uid, "owner-uid");
  const auto noShop = store.registerDevice(missingShop, "device-1", "owner-uid", "Third");
  EXPECT_EQ(noShop.outcome, StoreOutcome::notFound);
  EXPECT_FALSE(noShop.device);
  EXPECT_EQ(store.approveDevice(shopId_, "missing"), StoreOutcome::notFound);
  EXPECT_EQ(store.revokeDevice(shopId_, "missing"), StoreOutcome::notFound);
  // An id with a space and a grant for an unregistered device are not ordinary outcomes: both
  // surface as database errors, and neither may leave a row behind.
  EXPECT_THROW(store.registerDevice(shopId_, "bad id", "owner-uid", "Fourth"), pg::Error);
  EXPECT_THROW(
      store.recordGrant({"grant-x", shopId_, "missing", "owner-uid", "owner", 1, {"sale.confirm"}, "kid", 100, 200}),
      pg::Error);
  EXPECT_EQ(shopRows(connection(), shopId_), before);
  EXPECT_EQ(shopRows(connection(), missingShop), missingBefore);
}

TEST_F(DeviceStoreTest, TillsRegisteringAtOneMomentAllGetIn) {
  // Eight threads register different devices in the same shop, so their transactions can overlap.
  // Each must end with done, which means that a clash between them may not reach the caller.
  constexpr int kTills = 8;
  // Sized before the threads start, so each one writes only its own element and the vector never
  // reallocates under them.
  std::vector<service::DeviceStore::Registration> registrations(kTills);
  std::vector<std::thread> tills;
  for (int i = 0; i < kTills; ++i) {
    tills.emplace_back([&, i] {
      // A connection carries one statement at a time, so each thread opens its own instead of
      // sharing the fixture's.
      pg::Connection own(connectionString());
      const std::string id = "till-" + std::to_string(i);
      registrations[static_cast<std::size_t>(i)] =
          service::DeviceStore(own).registerDevice(shopId_, id, "owner-uid", "Till " + std::to_string(i));
    });
  }
  // Joining first makes the results complete and visible to this thread before they are read.
  for (std::thread& till : tills) till.join();
  for (const auto& registration : registrations) {
    EXPECT_EQ(registration.outcome, StoreOutcome::done);
    EXPECT_TRUE(registration.device);
  }
  EXPECT_EQ(service::DeviceStore(connection()).devices(shopId_).size(), static_cast<std::size_t>(kTills));
}

TEST_F(DeviceStoreTest, ListsAShopsDevicesInIdOrder) {
  service::DeviceStore store(connection());
  // Registered as b, a, c, so the sorted result can't come from the order of insertion.
  for (const char* id : {"b-device", "a-device", "c-device"}) {
    ASSERT_EQ(store.registerDevice(shopId_, id, "owner-uid", std::string("Till ") + id).outcome, StoreOutcome::done);
  }
  ASSERT_EQ(store.approveDevice(shopId_, "c-device"), StoreOutcome::done);
  const auto devices = store.devices(shopId_);
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[0].deviceId, "a-device");
  EXPECT_EQ(devices[1].deviceId, "b-device");
  EXPECT_EQ(devices[2].deviceId, "c-device");
  EXPECT_EQ(devices[2].status, DeviceStatus::approved);
  EXPECT_EQ(devices[0].displayName, "Till a-device");
  EXPECT_TRUE(store.devices(uniqueId("empty")).empty());
}

TEST_F(DeviceStoreTest, AccessReadsShopMembershipAndDeviceTogether) {
  service::DeviceStore store(connection());
  ASSERT_EQ(store.registerDevice(shopId_, "till", "owner-uid", "Till").outcome, StoreOutcome::done);
  struct Case {
    std::string shopId;
    const char* uid;
    const char* deviceId;
    bool shop;
    bool membership;
    bool device;
  };
  // The three parts are found independently within a shop: a stranger still sees the device
  // "till", and a member asking for an unknown device keeps the membership. Without the shop all
  // three are empty, even though the user and device exist in another one.
  const Case cases[] = {
      {shopId_, "owner-uid", "till", true, true, true},
      {shopId_, "stranger", "till", true, false, true},
      {shopId_, "owner-uid", "other", true, true, false},
      {uniqueId("none"), "owner-uid", "till", false, false, false},
  };
  for (const Case& c : cases) {
    const service::DeviceAccess access = store.access(c.shopId, c.uid, c.deviceId);
    EXPECT_EQ(access.shop.has_value(), c.shop) << c.uid << " " << c.deviceId;
    EXPECT_EQ(access.membership.has_value(), c.membership) << c.uid << " " << c.deviceId;
    EXPECT_EQ(access.device.has_value(), c.device) << c.uid << " " << c.deviceId;
  }
  const auto access = store.access(shopId_, "owner-uid", "till");
  EXPECT_EQ(access.membership->role, "owner");
  // A new member starts at epoch 1, and a device that was only registered is still pending.
  EXPECT_EQ(access.membership->authEpoch, 1);
  EXPECT_EQ(access.device->status, DeviceStatus::pending);
}

TEST_F(DeviceStoreTest, GrantsAreRecordedWithTheirActions) {
  service::DeviceStore store(connection());
  ASSERT_EQ(store.registerDevice(shopId_, "till", "owner-uid", "Till").outcome, StoreOutcome::done);
  // Epoch 3 differs from the 1 of the new member, so the stored row must hold the grant's own
  // value and not one read from the membership.
  store.recordGrant({"grant-" + shopId_,
                     shopId_,
                     "till",
                     "owner-uid",
                     "cashier",
                     3,
                     {"reminder.status", "sale.confirm"},
                     "carvelo-prod-1",
                     1000,
                     4600});
  const pg::Result row = connection().exec("SELECT * FROM grant_issued WHERE shop_id = $1", {shopId_});
  ASSERT_EQ(row.rows(), 1);
  EXPECT_EQ(row.text(0, "grant_id"), "grant-" + shopId_);
  // The list of actions is kept in one text column, joined by single spaces in the order given.
  EXPECT_EQ(row.text(0, "actions"), "reminder.status sale.confirm");
  EXPECT_EQ(row.integer(0, "auth_epoch"), 3);
  EXPECT_EQ(row.text(0, "kid"), "carvelo-prod-1");
  // The issue and expiry times are stored as given: 4600 - 1000 = 3600.
  EXPECT_EQ(row.integer(0, "exp") - row.integer(0, "iat"), 3600);
}

TEST_F(DeviceStoreTest, ARefusingAccessCheckWritesNeitherDeviceNorGrant) {
  service::DeviceStore store(connection());
  // A type of its own, so the expected exception can't be confused with an error of the store or
  // the database, and must pass through the store unchanged.
  struct Refused {};
  const std::string before = shopRows(connection(), shopId_);
  EXPECT_THROW(store.registerDevice(shopId_, "till", "owner-uid", "Till",
                                    [](const service::DeviceAccess& access) {
                                      EXPECT_EQ(access.membership->role, "owner");
                                      throw Refused{};
                                    }),
               Refused);
  EXPECT_THROW(store.issueGrant(shopId_, "owner-uid", "till",
                                [](const service::DeviceAccess&) -> service::IssuedGrant { throw Refused{}; }),
               Refused);
  EXPECT_EQ(shopRows(connection(), shopId_), before);

  // The accepting check finds no device, because it is run on the state before the registration is
  // written.
  const auto registration = store.registerDevice(
      shopId_, "till", "owner-uid", "Till", [](const service::DeviceAccess& access) { EXPECT_FALSE(access.device); });
  ASSERT_EQ(registration.outcome, StoreOutcome::done);
  // The grant is built from the access data handed to the check, so the role and epoch in the row
  // come from the membership. The device was never approved and the grant is still issued: judging
  // the status is left to the check.
  const service::IssuedGrant grant =
      store.issueGrant(shopId_, "owner-uid", "till", [&](const service::DeviceAccess& access) {
        return service::IssuedGrant{"grant-2-" + shopId_,
                                    shopId_,
                                    "till",
                                    "owner-uid",
                                    access.membership->role,
                                    access.membership->authEpoch,
                                    {"expense.record"},
                                    "carvelo-prod-1",
                                    10,
                                    20};
      });
  EXPECT_EQ(grant.role, "owner");
  const pg::Result row =
      connection().exec("SELECT role, auth_epoch FROM grant_issued WHERE grant_id = $1", {"grant-2-" + shopId_});
  ASSERT_EQ(row.rows(), 1);
  EXPECT_EQ(row.text(0, "role"), "owner");
  EXPECT_EQ(row.integer(0, "auth_epoch"), 1);
}

}  // namespace device_store_test
}  // namespace carvelo::testing
