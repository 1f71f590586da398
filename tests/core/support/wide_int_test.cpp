/*
 * Checks 128-bit addition, multiplication, narrowing and decimal text at the limits, where a
 * result that does not fit must come back empty.
 */
#include "core/support/wide_int.h"

#include <gtest/gtest.h>

using namespace carvelo;

TEST(WideInt, CheckedArithmeticReportsOverflow) {
  // Setting bit 127 and inverting leaves the 127 lower bits set, which is the largest value.
  const Int128 max = ~(static_cast<Int128>(1) << 127);
  EXPECT_FALSE(checkedAdd(max, 1));
  EXPECT_EQ(*checkedAdd(kInt64Max, kInt64Max), 2 * kInt64Max);
  EXPECT_FALSE(checkedMul(max, 2));
  EXPECT_EQ(*checkedMul(kInt64Max, 1000), kInt64Max * 1000);
}

TEST(WideInt, NarrowingKeepsOnly64BitValues) {
  EXPECT_EQ(*toInt64(kInt64Min), INT64_MIN);
  EXPECT_FALSE(toInt64(kInt64Max + 1));
  EXPECT_FALSE(toInt64(kInt64Min - 1));
}

TEST(WideInt, DecimalTextOfExtremes) {
  EXPECT_EQ(int128ToString(0), "0");
  EXPECT_EQ(int128ToString(kInt64Min), "-9223372036854775808");
  const Int128 min = static_cast<Int128>(1) << 127;  // wraps to the smallest value
  EXPECT_EQ(int128ToString(min), "-170141183460469231731687303715884105728");
}
