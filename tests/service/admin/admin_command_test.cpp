/*
 * Runs the administration commands against a test database and checks the exit status, both output
 * streams and, where it matters, what is stored afterwards. Each test works through a table of
 * cases with the fixture's run, which hands the arguments and standard input to runAdminCommand
 * and returns the captured result. In the first three tests a case may depend on the state left by
 * the ones before it, so their order must stay. Unique ids keep the shops and users of one test
 * apart from other rows.
 */
#include "service/admin/admin_command.h"

#include "service/identity/password_hash.h"
#include "service/store/device_store.h"
#include "service/store/pg_identity_store.h"
#include "service/store/shop_store.h"
#include "service/store/store_test_support.h"
#include "service/support/test_database.h"

#include <gtest/gtest.h>

#include <sstream>

namespace carvelo::testing {
namespace admin_command_test {

class AdminCommand : public DatabaseTest {
 protected:
  struct Run {
    int status;
    std::string out;
    std::string err;
  };
  // Each call gets new streams, so nothing from an earlier command mixes in; only the database
  // carries over. Without an input argument standard input is empty, which add-user refuses as a
  // missing password.
  Run run(const std::vector<std::string>& arguments, const std::string& input = {}) {
    std::ostringstream out;
    std::ostringstream err;
    std::istringstream in(input);
    const int status = service::runAdminCommand(connection(), arguments, out, err, {}, in);
    return {status, out.str(), err.str()};
  }
};

TEST_F(AdminCommand, EachCommandSaysWhatItDidOrWhyNot) {
  const std::string shop = uniqueId("admin");
  // This shop is never created, so the cases that use it get the refusal for an unknown shop.
  const std::string none = uniqueId("none");
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string said;  // the whole line on out (status 0) or err
  };
  // Each row relies on the state the earlier ones left. Approving, setting a role or deactivating
  // a second time changes nothing and still ends with status 0, while creating the same shop or
  // adding the same active member again is refused with status 1.
  const std::vector<Case> cases = {
      {{"create-shop", shop, "Corner Pharmacy"},
       0,
       "Shop " + shop + " (Corner Pharmacy) is created; approve-shop opens it."},
      {{"create-shop", shop, "Again"}, 1, "Shop " + shop + " already exists."},
      {{"approve-shop", shop}, 0, "Shop " + shop + " is active."},
      {{"approve-shop", shop}, 0, "Shop " + shop + " was already active."},
      {{"approve-shop", none}, 1, "There is no shop " + none + "."},
      {{"add-member", shop, "uid-1", "owner"}, 0, "uid-1 is an active owner of shop " + shop + "."},
      {{"add-member", shop, "uid-1", "viewer"},
       1,
       "uid-1 is already an active member of shop " + shop + "; set-role changes the role."},
      {{"add-member", none, "uid-1", "owner"}, 1, "There is no shop " + none + "."},
      {{"set-role", shop, "uid-1", "cashier"}, 0, "uid-1 is now cashier in shop " + shop + "."},
      {{"set-role", shop, "uid-1", "cashier"}, 0, "uid-1 already is cashier in shop " + shop + "."},
      {{"set-role", shop, "uid-2", "cashier"}, 1, "uid-2 is not a member of shop " + shop + "."},
      {{"deactivate-member", shop, "uid-1"}, 0, "uid-1 is no longer an active member of shop " + shop + "."},
      {{"deactivate-member", shop, "uid-1"}, 0, "uid-1 was already inactive in shop " + shop + "."},
      {{"list-devices", shop}, 0, "Shop " + shop + " has no devices."},
      {{"list-devices", none}, 1, "There is no shop " + none + "."},
      {{"approve-device", shop, "till"}, 1, "Shop " + shop + " has no device till."},
      {{"revoke-device", shop, "till"}, 1, "Shop " + shop + " has no device till."},
  };
  for (const Case& c : cases) {
    const Run result = run(c.arguments);
    EXPECT_EQ(result.status, c.status) << c.arguments[0] << ": " << result.err;
    // A success speaks on out and a refusal on err, each in one line. The next check requires the
    // other stream to be empty, so a message on the wrong one fails.
    EXPECT_EQ(c.status == 0 ? result.out : result.err, c.said + "\n") << c.arguments[0];
    EXPECT_EQ(c.status == 0 ? result.err : result.out, "") << c.arguments[0];
  }
}

TEST_F(AdminCommand, DevicesAreListedApprovedAndRevoked) {
  const std::string shop = uniqueId("admin-devices");
  service::ShopStore(connection()).createShop(shop, "Devices");
  service::DeviceStore devices(connection());
  // Registered in reverse order, so that the listing, which must show till-1 first, cannot pass by
  // simply following the order of registration.
  devices.registerDevice(shop, "till-2", "uid-2", "Back counter");
  devices.registerDevice(shop, "till-1", "uid-1", "Front counter");
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string said;
  };
  // Revoking is final: till-2 is revoked without ever having been approved, and approving it
  // afterwards is refused with status 1. The listing comes last so that it shows the end state of
  // both devices.
  const std::vector<Case> cases = {
      {{"approve-device", shop, "till-1"}, 0, "Device till-1 of shop " + shop + " is approved.\n"},
      {{"approve-device", shop, "till-1"}, 0, "Device till-1 of shop " + shop + " was already approved.\n"},
      {{"revoke-device", shop, "till-2"}, 0, "Device till-2 of shop " + shop + " is revoked.\n"},
      {{"revoke-device", shop, "till-2"}, 0, "Device till-2 of shop " + shop + " was already revoked.\n"},
      {{"approve-device", shop, "till-2"},
       1,
       "Device till-2 of shop " + shop + " is revoked; a revoked device is never approved again.\n"},
      {{"list-devices", shop},
       0,
       "device\tstatus\tuser\tlast sequence\tname\n"
       "till-1\tapproved\tuid-1\t0\tFront counter\n"
       "till-2\trevoked\tuid-2\t0\tBack counter\n"},
  };
  for (const Case& c : cases) {
    const Run result = run(c.arguments);
    EXPECT_EQ(result.status, c.status) << c.arguments[0];
    EXPECT_EQ(c.status == 0 ? result.out : result.err, c.said) << c.arguments[0];
  }
}

TEST_F(AdminCommand, UsersAreAddedWithAHashedPasswordAndDisabled) {
  const std::string name = uniqueId("person");
  const std::string email = name + "@shop.example";
  // The domain is typed with capitals, while the lookup and the message below use the address in
  // lower case. The newline only ends the password and is not part of it, as the match against the
  // hash shows.
  const Run added = run({"add-user", name + "@Shop.Example"}, "correct horse\n");
  ASSERT_EQ(added.status, 0) << added.err;
  service::PgIdentityStore store(connection());
  const auto user = store.userByEmail(email);
  ASSERT_TRUE(user);
  EXPECT_EQ(added.out, "User " + email + " is added; add-member gives it a shop by its uid:\n" + user->uid + "\n");
  EXPECT_TRUE(service::passwordMatches("correct horse", user->passwordHash));
  // The match above would not rule out a stored value that contains the password itself; this
  // check does.
  EXPECT_EQ(user->passwordHash.find("correct horse"), std::string::npos);
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string said;
  };
  const std::vector<Case> cases = {
      {{"add-user", email}, 1, "There already is a user " + email + "."},
      {{"disable-user", email}, 0, "User " + email + " is disabled: its sign-ins and token refreshes are refused."},
      {{"disable-user", email}, 0, "User " + email + " was already disabled."},
      {{"disable-user", "missing-" + email}, 1, "There is no user missing-" + email + "."},
  };
  for (const Case& c : cases) {
    // The input differs from the first password on purpose: the last check of this test would
    // notice if the refused second add-user had replaced the stored hash.
    const Run result = run(c.arguments, "another\n");  // the password add-user reads
    EXPECT_EQ(result.status, c.status) << c.arguments[0];
    EXPECT_EQ(c.status == 0 ? result.out : result.err, c.said + "\n") << c.arguments[0];
  }
  // The password comes from standard input, never the arguments other local users can read.
  const Run withoutPassword = run({"add-user", "new-" + email});
  EXPECT_EQ(withoutPassword.status, 1);
  EXPECT_EQ(withoutPassword.err, "A password is not empty: give it as the first line of standard input.\n");
  EXPECT_FALSE(store.userByEmail("new-" + email));
  // Disabling sets a flag and keeps the user, who can still be found by uid with the first
  // password's hash.
  EXPECT_TRUE(store.userByUid(user->uid)->disabled);
  EXPECT_TRUE(service::passwordMatches("correct horse", store.userByUid(user->uid)->passwordHash));
}

TEST_F(AdminCommand, MalformedCommandsAreUsageErrorsThatWriteNothing) {
  const std::string shop = uniqueId("usage");
  const std::string before = shopRows(connection(), shop);
  struct Case {
    std::vector<std::string> arguments;
    const char* said;  // the start of the refusal
  };
  // The length cases go one past the limit: 65 characters for a shop id of at most 64, and 81 for
  // a device id of at most 80. The shop itself is never created, yet the set-role and
  // approve-device cases must report the bad argument and not the missing shop.
  const Case cases[] = {
      {{}, "No administration command was given. The commands are:"},
      {{"drop-shop", shop}, "There is no administration command \"drop-shop\"."},
      {{"create-shop", shop}, "Usage:\n  carvelo-syncd admin create-shop SHOP_ID NAME [--data-dir DIR]"},
      {{"approve-shop", shop, "extra"}, "Usage:"},
      {{"create-shop", "bad/id", "Name"}, "A shop id is 1 to 64 letters, digits, '_' or '-'"},
      {{"create-shop", std::string(65, 's'), "Name"}, "A shop id is 1 to 64 letters, digits, '_' or '-'"},
      {{"create-shop", shop, ""}, "A shop name is 1 to 200 characters long."},
      {{"add-member", shop, "uid 1", "owner"}, "A user id is 1 to 128 letters"},
      {{"set-role", shop, "uid-1", "admin"}, "The role \"admin\" is not one of owner, manager, cashier"},
      {{"approve-device", shop, std::string(81, 'd')}, "A device id is 1 to 80 letters"},
      {{"add-user", "no-address"}, "\"no-address\" is not an e-mail address."},
      {{"add-user", shop + "@shop.example", "secret"}, "Usage:\n  carvelo-syncd admin add-user EMAIL [--data-dir DIR]"},
      {{"disable-user", "a b@shop.example"}, "\"a b@shop.example\" is not an e-mail address."},
      {{"client-values", "extra"}, "Usage:\n  carvelo-syncd admin client-values [--data-dir DIR]"},
  };
  for (const Case& c : cases) {
    const Run result = run(c.arguments);
    EXPECT_EQ(result.status, service::kExitUsage) << result.err;
    // Searching backwards from position 0 can only match at the very start, so this is a
    // starts-with test. The rest of the message, such as the list of commands, is left open.
    EXPECT_EQ(result.err.rfind(c.said, 0), 0u) << result.err;
    EXPECT_EQ(result.out, "");
  }
  EXPECT_EQ(shopRows(connection(), shop), before);
  // This is the address from the case that passes "secret" as an extra argument; a password given
  // that way must not create a user.
  EXPECT_FALSE(service::PgIdentityStore(connection()).userByEmail(shop + "@shop.example"));
}

}  // namespace admin_command_test
}  // namespace carvelo::testing
