/*
 * Puts the in-memory and the PostgreSQL identity store through the same typed tests, so that both
 * keep one contract. SetUp asks the implementation for a store and skips the test when none comes
 * back; newUser then adds an account with unique ids, which the token tests use as the owner of
 * their records. The cases cover unique accounts, the disabled flag, the single use of a refresh
 * token and the revocation of a family, and one further test checks that PostgreSQL ignores the
 * case of addresses.
 */
#include "service/store/pg_identity_store.h"
#include "service/support/test_database.h"
#include "support/memory_identity_store.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace carvelo::testing {
namespace identity_store_test {

using service::IdentityStore;
using service::IdentityUser;
using service::RefreshTokenRecord;

// Each implementation as the identity uses it; the PostgreSQL one runs on
// the run's test database, its rows kept apart by unique ids.
struct MemoryStore {
  static std::shared_ptr<IdentityStore> make() { return std::make_shared<service::MemoryIdentityStore>(); }
};
struct PostgresStore {
  // A null store means that there is no test database, and the callers turn it into a skip.
  static std::shared_ptr<IdentityStore> make() {
    const auto database = testDatabase();
    if (!database) return nullptr;
    return std::make_shared<service::PgIdentityStore>(*database);
  }
};

template <typename Implementation>
class IdentityStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = Implementation::make();
    if (!store_) GTEST_SKIP() << "No PostgreSQL cluster (" << kTestClusterVariable << " is not set).";
  }
  // The password hash is arbitrary text made from the uid, so a mixed-up row shows in the
  // comparison.
  IdentityUser newUser(const char* prefix) {
    const std::string uid = uniqueId(prefix);
    IdentityUser user{uid, uid + "@shop.example", "scrypt$" + uid, false};
    EXPECT_TRUE(store_->insertUser(user));
    return user;
  }

  std::shared_ptr<IdentityStore> store_;
};

using Implementations = ::testing::Types<MemoryStore, PostgresStore>;
TYPED_TEST_SUITE(IdentityStoreTest, Implementations);

TYPED_TEST(IdentityStoreTest, UsersAreFoundByUidAndAddressAndTakenOnce) {
  // this-> is required because the base class depends on the type parameter.
  IdentityStore& store = *this->store_;
  const IdentityUser user = this->newUser("user");
  struct Case {
    IdentityUser user;
    bool inserted;
  };
  const Case cases[] = {
      {{user.uid, "other-" + user.email, "h", false}, false},
      {{"other-" + user.uid, user.email, "h", false}, false},
      {{"third-" + user.uid, "third-" + user.email, "h", false}, true},
  };
  // A clash in the uid or in the address alone is enough to refuse an insert; the third row
  // clashes in neither.
  for (const Case& c : cases) EXPECT_EQ(store.insertUser(c.user), c.inserted) << c.user.uid << " " << c.user.email;
  for (const auto& found : {store.userByUid(user.uid), store.userByEmail(user.email)}) {
    ASSERT_TRUE(found);
    EXPECT_EQ(found->uid, user.uid);
    EXPECT_EQ(found->email, user.email);
    EXPECT_EQ(found->passwordHash, user.passwordHash);
    EXPECT_FALSE(found->disabled);
  }
  EXPECT_FALSE(store.userByUid("missing-" + user.uid));
  EXPECT_FALSE(store.userByEmail("missing-" + user.email));
}

// The service's store takes an address in any case as the one address.
TEST(PostgresIdentityStoreTest, AnAddressIsTakenAndFoundWhateverItsCase) {
  const std::shared_ptr<IdentityStore> store = PostgresStore::make();
  if (!store) GTEST_SKIP() << "No PostgreSQL cluster (" << kTestClusterVariable << " is not set).";
  const std::string uid = uniqueId("case");
  const IdentityUser user{uid, uid + "@Shop.Example", "scrypt$hash", false};
  ASSERT_TRUE(store->insertUser(user));
  // The address differs from the stored one only in case, so the insert is refused, and the next
  // check shows that it left no row. The lookup ignores case too but returns the address as it was
  // first written.
  EXPECT_FALSE(store->insertUser({"other-" + uid, uid + "@shop.example", "scrypt$other", false}));
  EXPECT_FALSE(store->userByUid("other-" + uid));
  const auto found = store->userByEmail(uid + "@SHOP.example");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->uid, uid);
  EXPECT_EQ(found->email, user.email);
  EXPECT_EQ(found->passwordHash, user.passwordHash);
}

TYPED_TEST(IdentityStoreTest, AUserIsDisabledAndEnabledAgain) {
  IdentityStore& store = *this->store_;
  const IdentityUser user = this->newUser("disabled");
  // Setting true twice shows that the result tells whether the user exists, not whether the flag
  // changed.
  for (const bool disabled : {true, true, false}) {
    EXPECT_TRUE(store.setUserDisabled(user.uid, disabled));
    EXPECT_EQ(store.userByUid(user.uid)->disabled, disabled);
  }
  EXPECT_FALSE(store.setUserDisabled("missing-" + user.uid, true));
}

TYPED_TEST(IdentityStoreTest, ARefreshTokenIsReplacedOnlyOnce) {
  IdentityStore& store = *this->store_;
  const IdentityUser user = this->newUser("refresh");
  // The first token's hash doubles as the name of its family, which the later replacements carry
  // on.
  const std::string family = uniqueId("hash");
  const RefreshTokenRecord first{family, user.uid, 1'900'000'000, family};
  const RefreshTokenRecord second{uniqueId("hash"), user.uid, 1'900'000'600, family};
  store.insertRefreshToken(first);
  const auto stored = store.refreshToken(first.hash);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->uid, user.uid);
  EXPECT_EQ(stored->expiresAt, first.expiresAt);
  EXPECT_EQ(stored->family, family);
  EXPECT_FALSE(stored->spent);

  EXPECT_TRUE(store.replaceRefreshToken(first.hash, second, 1'800'000'000));
  EXPECT_TRUE(store.refreshToken(first.hash)->spent);
  EXPECT_EQ(store.refreshToken(second.hash)->expiresAt, second.expiresAt);
  EXPECT_FALSE(store.refreshToken(second.hash)->spent);
  const RefreshTokenRecord third{uniqueId("hash"), user.uid, 1'900'001'200, family};
  // The first token is spent, so this replacement is refused and must not store the third token
  // either.
  EXPECT_FALSE(store.replaceRefreshToken(first.hash, third, 1'800'000'000));
  EXPECT_FALSE(store.refreshToken(third.hash));

  // A later rotation forgets the spent tokens that have expired by then.
  EXPECT_TRUE(store.replaceRefreshToken(second.hash, third, 1'900'000'300));
  // At 1900000300 the first token is 300 seconds past its expiry and is dropped, while the second,
  // good until 1900000600, stays as a spent record that can still expose a replay.
  EXPECT_FALSE(store.refreshToken(first.hash));
  EXPECT_TRUE(store.refreshToken(second.hash)->spent);

  // Another sign-in's token stays when this one's family is revoked.
  const RefreshTokenRecord other{uniqueId("hash"), user.uid, 1'900'000'000, uniqueId("hash")};
  store.insertRefreshToken(other);
  // Revoking removes the spent second token and the unspent third alike.
  store.revokeRefreshTokenFamily(family);
  EXPECT_FALSE(store.refreshToken(second.hash));
  EXPECT_FALSE(store.refreshToken(third.hash));
  EXPECT_TRUE(store.refreshToken(other.hash));

  store.deleteRefreshToken(other.hash);
  // Deleting a hash that is already gone must do nothing.
  store.deleteRefreshToken(other.hash);
  EXPECT_FALSE(store.refreshToken(other.hash));
}

TYPED_TEST(IdentityStoreTest, OfRacingRefreshesWithOneTokenOneWins) {
  IdentityStore& store = *this->store_;
  const IdentityUser user = this->newUser("race");
  constexpr int kRounds = 5;
  constexpr int kRacers = 4;
  for (int round = 0; round < kRounds; ++round) {
    const std::string old = uniqueId("race-hash");
    store.insertRefreshToken({old, user.uid, 1'900'000'000, old});
    std::vector<std::string> replacements;
    for (int i = 0; i < kRacers; ++i) replacements.push_back(uniqueId("race-new"));
    // int rather than bool: a vector of bool packs its elements into shared storage, so threads
    // writing their own elements would race with each other.
    std::vector<int> won(kRacers, 0);
    std::vector<std::thread> racers;
    for (int i = 0; i < kRacers; ++i) {
      racers.emplace_back([&, i] {
        won[static_cast<std::size_t>(i)] = store.replaceRefreshToken(
            old, {replacements[static_cast<std::size_t>(i)], user.uid, 1'900'000'600, old}, 1'800'000'000);
      });
    }
    for (std::thread& racer : racers) racer.join();
    int winners = 0;
    for (int i = 0; i < kRacers; ++i) {
      winners += won[static_cast<std::size_t>(i)];
      // A loser must not leave its replacement behind, or two live tokens would descend from one;
      // the check ties each stored replacement to a winning call.
      EXPECT_EQ(store.refreshToken(replacements[static_cast<std::size_t>(i)]).has_value(),
                won[static_cast<std::size_t>(i)] == 1);
    }
    EXPECT_EQ(winners, 1) << "round " << round;
  }
}

}  // namespace identity_store_test
}  // namespace carvelo::testing
