/*
 * Checks that the encoder writes unpadded base64url, that the ordinary decoder also takes correct
 * padding, and that the strict decoder refuses padding and empty text.
 */
#include "core/support/base64url.h"

#include <gtest/gtest.h>

namespace carvelo {
namespace base64url_test {

TEST(Base64url, EncodesWithoutPaddingAndDecodesBack) {
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {{"", ""}, {"f", "Zg"}, {"fo", "Zm8"}, {"foo", "Zm9v"}, {"\xfb\xff", "-_8"}};
  for (const auto& c : cases) {
    EXPECT_EQ(base64urlEncode(c.bytes), c.text);
    EXPECT_EQ(base64urlDecode(c.text), c.bytes);
  }
  EXPECT_EQ(base64urlDecode("Zg=="), "f");
}

TEST(Base64url, RefusesForeignCharactersImpossibleLengthsAndStrayBits) {
  // "Zh" fails because one byte fills only the top two bits of the second character: "g" (32)
  // leaves the lower four zero, "h" (33) does not. "Zg=" carries one padding sign where two
  // belong.
  for (const char* text : {"Zm9v+", "Zm/v", "Z", "Zh", "Zm9v\n", "Zg="})
    EXPECT_EQ(base64urlDecode(text), std::nullopt) << text;
}

TEST(Base64url, StrictDecodingTakesOnlyTheUnpaddedFormOfSomeBytes) {
  EXPECT_EQ(base64urlDecodeStrictly("Zm8"), "fo");
  EXPECT_EQ(base64urlDecodeStrictly("-_8"), "\xfb\xff");
  for (const char* text : {"", "Zg==", "Zm8=", "Zh", "Z", "Zm9v+"}) {
    EXPECT_EQ(base64urlDecodeStrictly(text), std::nullopt) << text;
  }
}

}  // namespace base64url_test
}  // namespace carvelo
