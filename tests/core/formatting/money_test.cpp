/*
 * Checks money shown as grouped digits and as words, sums of amounts, and percentage discounts.
 * Amounts are whole paisa, 100 to the rupee, and the cases reach the ends of the 64-bit range.
 */
#include "core/formatting/money.h"

#include <gtest/gtest.h>

using namespace carvelo;

TEST(Money, FormatMoneyGroupsThousandsAndSignsNegatives) {
  // The sign goes before the currency code. INT64_MIN has no positive counterpart in 64 bits, so
  // simply negating it would overflow.
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "NPR 0.00"},
      {5, "NPR 0.05"},
      {100, "NPR 1.00"},
      {99999, "NPR 999.99"},
      {100000, "NPR 1,000.00"},
      {123456789, "NPR 1,234,567.89"},
      {-250, "-NPR 2.50"},
      {-5, "-NPR 0.05"},
      {INT64_MAX, "NPR 92,233,720,368,547,758.07"},
      {INT64_MIN, "-NPR 92,233,720,368,547,758.08"},
  };
  for (const auto& [amount, text] : cases) EXPECT_EQ(formatMoney(amount), text) << amount;
}

TEST(Money, FormatMoneyTotalSumsBeyond64Bits) {
  EXPECT_EQ(formatMoneyTotal({9000000000000000, 9000000000000000}), "NPR 180,000,000,000,000.00");
  // This sum doesn't fit in 64 bits, so the total has to be kept in something wider.
  EXPECT_EQ(formatMoneyTotal({INT64_MAX, INT64_MAX}), "NPR 184,467,440,737,095,516.14");
  EXPECT_EQ(formatMoneyTotal({}), "NPR 0.00");
  EXPECT_EQ(formatMoneyTotal({100, -350}), "-NPR 2.50");
}

TEST(Money, AmountInWordsUsesInternationalGroups) {
  // Zero rupees are still named when only paisa remain, and "and" joins a hundred to what follows:
  // 1001000 is 10010 rupees, with no hundreds and so no "and".
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "Zero rupees only"},
      {100, "One rupee only"},
      {101, "One rupee and one paisa only"},
      {1, "Zero rupees and one paisa only"},
      {1001000, "Ten thousand ten rupees only"},
      {123456789,
       "One million two hundred and thirty-four thousand five hundred and sixty-seven rupees "
       "and eighty-nine paisa only"},
      {-250, "Minus two rupees and fifty paisa only"},
      {10000000000, "One hundred million rupees only"},
      {2000, "Twenty rupees only"},
      {10000, "One hundred rupees only"},
      {INT64_MIN,
       "Minus ninety-two quadrillion two hundred and thirty-three trillion seven hundred and "
       "twenty billion three hundred and sixty-eight million five hundred and forty-seven "
       "thousand seven hundred and fifty-eight rupees and eight paisa only"},
  };
  for (const auto& [amount, text] : cases) EXPECT_EQ(nprAmountInWords(amount), text) << amount;
}

TEST(Money, PercentageDiscountRoundsHalfUpWithoutOverflow) {
  EXPECT_EQ(percentageDiscountMinor(100000, 1250), 12500);
  // 999 * 333 / 10000 is 33.27, which rounds down to 33.
  EXPECT_EQ(percentageDiscountMinor(999, 333), 33);
  EXPECT_EQ(percentageDiscountMinor(1, 5000), 1);  // 0.5 paisa rounds up
  EXPECT_EQ(percentageDiscountMinor(1, 4999), 0);
  // The plain product would be 9 * 10^19, beyond the 64-bit limit of about 9.2 * 10^18, although
  // the result itself fits.
  EXPECT_EQ(percentageDiscountMinor(9000000000000000, 10000), 9000000000000000);
  EXPECT_EQ(percentageDiscountMinor(INT64_MAX, 10000), INT64_MAX);
}
