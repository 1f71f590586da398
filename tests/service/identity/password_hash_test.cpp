/*
 * Checks that a password hash matches its own password alone, carries a fresh salt, and is refused
 * when its stored text is malformed or names unacceptable cost parameters.
 */
#include "service/identity/password_hash.h"

#include <gtest/gtest.h>

namespace carvelo::service {
namespace password_hash_test {

TEST(PasswordHash, MatchesOnlyItsPasswordAndSaltsEveryHash) {
  const std::string hash = hashPassword("correct horse");
  EXPECT_TRUE(hash.starts_with("scrypt$32768$8$1$"));
  EXPECT_TRUE(passwordMatches("correct horse", hash));
  EXPECT_FALSE(passwordMatches("correct horse ", hash));
  EXPECT_FALSE(passwordMatches("", hash));
  // The small cost of 1024 keeps the test quick; equal passwords must still give different texts.
  EXPECT_NE(hashPassword("correct horse", {1024, 8, 1}), hashPassword("correct horse", {1024, 8, 1}));
  EXPECT_TRUE(passwordMatches("x", hashPassword("x", {1024, 8, 1})));
}

TEST(PasswordHash, RefusesStoredTextsThatAreNotItsHashes) {
  const std::string good = hashPassword("pw", {1024, 8, 1});
  // For "scrypt$1024$8$1$..." this keeps the text from the fourth '$' on, so the cases below can
  // change one parameter and leave the rest valid.
  const std::string tail = good.substr(good.find('$', good.find('$', good.find('$', 7) + 1) + 1));
  for (const std::string& stored :
       {std::string(), std::string("pw"), "bcrypt" + good.substr(6), "scrypt$1000$8$1" + tail,
        "scrypt$2097152$8$1" + tail, "scrypt$1024$0$1" + tail, good + "$x", good.substr(0, good.size() - 2)}) {
    EXPECT_FALSE(passwordMatches("pw", stored)) << stored;
  }
  // scrypt needs a power of two as its cost, which 1000 is not.
  EXPECT_THROW(hashPassword("pw", {1000, 8, 1}), std::invalid_argument);
}

}  // namespace password_hash_test
}  // namespace carvelo::service
