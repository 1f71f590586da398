/*
 * Fixes the compact JSON array text and the key made from it: the given prefix followed by the
 * SHA-256 of that text in lowercase hex.
 */
#include "core/support/digest_key.h"

#include <gtest/gtest.h>

namespace carvelo {
namespace digest_key_test {

TEST(DigestKey, PrefixAndSha256OfTheCompactArray) {
  // The array texts are ["a/b","ñ","q\""] and ["carvelo-prod","https://api.carvelo.test/","u1","shop/1"].
  EXPECT_EQ(compactJsonTextArray({"a/b", QString::fromUtf8("ñ"), "q\""}), QString::fromUtf8(R"(["a/b","ñ","q\""])"));
  EXPECT_EQ(digestKey(u"carvelo.test.", {"a/b", QString::fromUtf8("ñ"), "q\""}),
            "carvelo.test.ffce98f4251b5c88a0094678c83a547499808bc8487e54d019a2dae59875ad1e");
  EXPECT_EQ(digestKey(u"", {"carvelo-prod", "https://api.carvelo.test/", "u1", "shop/1"}),
            "ef6c028c8b6b2adad0a0d7df44ccd3d69dd3d84c207556596cc02b69cf5443bc");
}

TEST(DigestKey, ALoneSurrogateNeverFailsTheKey) {
  // Half a surrogate pair has no UTF-8 form, so it is written as a question mark instead of
  // stopping the key.
  EXPECT_EQ(compactJsonTextArray({QString(QChar(0xD800))}), QStringLiteral("[\"?\"]"));
}

}  // namespace digest_key_test
}  // namespace carvelo
