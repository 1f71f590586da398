/*
 * Checks that EncodableValue picks the integer width by size and looks up map entries by text key.
 */
#include "channel/encodable_value.h"

#include <gtest/gtest.h>

namespace carvelo {
namespace encodable_value_test {

TEST(EncodableValue, ChoosesTheNarrowIntegerForm) {
  EXPECT_TRUE(EncodableValue::fromInt(7).as<std::int32_t>());
  EXPECT_TRUE(EncodableValue::fromInt(std::int64_t{1} << 33).as<std::int64_t>());
  EXPECT_EQ(EncodableValue::fromInt(std::int64_t{1} << 33).toInt(), std::int64_t{1} << 33);
}

TEST(EncodableValue, FindReadsStringKeysOfMapsOnly) {
  // The integer key must be passed over without trouble, and of the two "scope" entries the first
  // one, "a", is found. Values that are not maps give null.
  const EncodableValue map = EncodableMap{{int32_t{1}, "one"}, {"scope", "a"}, {"scope", "b"}};
  ASSERT_NE(map.find("scope"), nullptr);
  EXPECT_EQ(*map.find("scope"), EncodableValue("a"));
  EXPECT_EQ(map.find("missing"), nullptr);
  EXPECT_EQ(EncodableValue(EncodableList{"scope"}).find("scope"), nullptr);
  EXPECT_EQ(EncodableValue().find("scope"), nullptr);
}

}  // namespace encodable_value_test
}  // namespace carvelo
