#include "service/http/form_encoding.h"

#include <gtest/gtest.h>

namespace carvelo::service {
namespace form_encoding_test {

TEST(FormEncoding, DecodesFieldsAndRefusesBrokenOrRepeatedOnes) {
  const std::optional<FormFields> fields =
      parseFormEncoding("grant_type=refresh_token&refresh_token=a%2Bb+c&key=&flag");
  ASSERT_TRUE(fields);
  EXPECT_EQ(formValue(*fields, "grant_type"), "refresh_token");
  EXPECT_EQ(formValue(*fields, "refresh_token"), "a+b c");
  EXPECT_EQ(formValue(*fields, "key"), "");
  EXPECT_EQ(formValue(*fields, "flag"), "");
  EXPECT_EQ(formValue(*fields, "other"), std::nullopt);
  for (const char* text : {"a=%2", "a=%zz", "a=1&a=2", "%"}) EXPECT_EQ(parseFormEncoding(text), std::nullopt) << text;
}

}  // namespace form_encoding_test
}  // namespace carvelo::service
