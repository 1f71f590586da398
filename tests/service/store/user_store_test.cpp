/*
 * Checks UserStore on a real database: which uid and address clashes are refused, how a user is
 * found by address, and how disabling reports its outcome. Refused additions are followed by a row
 * count, so one that wrote anyway would be caught.
 */
#include "service/store/user_store.h"

#include "service/support/test_database.h"

#include <gtest/gtest.h>

namespace carvelo::testing {
namespace user_store_test {

using service::StoreOutcome;

class UserStoreTest : public DatabaseTest {
 protected:
  // Only this test's rows: other tests add users to the same database meanwhile.
  std::int64_t users(const std::string& uid) {
    // Counts both uids the cases below try, the original and its "other-" twin, so a row wrongly
    // added under either one shows.
    return connection()
        .exec("SELECT count(*) AS n FROM app_user WHERE uid IN ($1, 'other-' || $1)", {uid})
        .integer(0, "n");
  }
};

TEST_F(UserStoreTest, UidsAndAddressesAreUniqueAndRefusalsWriteNothing) {
  service::UserStore store(connection());
  const std::string uid = uniqueId("uid");
  const std::string email = uid + "@Shop.Example";
  ASSERT_EQ(store.addUser(uid, email, "scrypt$hash"), StoreOutcome::done);
  struct Case {
    std::string uid;
    std::string email;
    StoreOutcome outcome;
  };
  // A taken uid gives alreadyExists even with a free address; a new uid with a taken address gives
  // conflict.
  const Case cases[] = {
      {uid, "another-" + email, StoreOutcome::alreadyExists},
      {"other-" + uid, email, StoreOutcome::conflict},
      {"other-" + uid, uid + "@shop.example", StoreOutcome::conflict},  // case does not make another address
  };
  for (const Case& c : cases) {
    const std::int64_t before = users(uid);
    EXPECT_EQ(store.addUser(c.uid, c.email, "scrypt$other"), c.outcome) << c.uid << " " << c.email;
    EXPECT_EQ(users(uid), before) << c.uid << " " << c.email;
  }
  // A third spelling of the address finds the user, yet the record keeps the spelling given at
  // creation.
  const auto byAddress = store.userByEmail(uid + "@SHOP.example");
  ASSERT_TRUE(byAddress);
  EXPECT_EQ(byAddress->uid, uid);
  EXPECT_EQ(byAddress->email, email);
  EXPECT_EQ(byAddress->passwordHash, "scrypt$hash");
  EXPECT_FALSE(byAddress->disabled);
}

TEST_F(UserStoreTest, AUserIsDisabledOnce) {
  service::UserStore store(connection());
  const std::string uid = uniqueId("disabled");
  ASSERT_EQ(store.addUser(uid, uid + "@example.test", "hash"), StoreOutcome::done);
  EXPECT_EQ(store.disableUser(uid), StoreOutcome::done);
  // Disabling again is no error but reports unchanged, unlike an unknown uid, which reports
  // notFound.
  EXPECT_EQ(store.disableUser(uid), StoreOutcome::unchanged);
  EXPECT_EQ(store.disableUser("missing-" + uid), StoreOutcome::notFound);
  EXPECT_TRUE(store.user(uid)->disabled);
  EXPECT_FALSE(store.user("missing-" + uid));
}

}  // namespace user_store_test
}  // namespace carvelo::testing
