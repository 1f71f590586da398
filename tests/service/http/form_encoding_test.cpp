/*
 * Checks form decoding, and that one bad field refuses the whole text.
 */
#include "service/http/form_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace carvelo::service {
namespace form_encoding_test {

TEST(FormEncoding, DecodesFieldsAndRefusesBrokenOrRepeatedOnes) {
  const std::optional<FormFields> fields =
      parseFormEncoding("grant_type=refresh_token&refresh_token=a%2Bb+c&key=&flag");
  ASSERT_TRUE(fields);
  EXPECT_EQ(formValue(*fields, "grant_type"), "refresh_token");
  // %2B gives a literal plus, while a bare plus gives a space.
  EXPECT_EQ(formValue(*fields, "refresh_token"), "a+b c");
  EXPECT_EQ(formValue(*fields, "key"), "");
  EXPECT_EQ(formValue(*fields, "flag"), "");
  // A missing name gives nullopt, unlike a field without a value.
  EXPECT_EQ(formValue(*fields, "other"), std::nullopt);
  // The explicit length 5 keeps the raw NUL; without it the text would end at "a=b", which is
  // valid.
  const std::string refused[] = {"a=%2", "a=%zz", "a=1&a=2", "%", "a=b%00c", "a%00=b", std::string("a=b\0c", 5)};
  for (const std::string& text : refused) EXPECT_EQ(parseFormEncoding(text), std::nullopt) << text;
}

}  // namespace form_encoding_test
}  // namespace carvelo::service
