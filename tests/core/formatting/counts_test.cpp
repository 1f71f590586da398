/*
 * Checks that count texts choose the singular or plural word to fit the number, and that the word
 * can also be had without the number.
 */
#include "core/formatting/counts.h"

#include <gtest/gtest.h>

namespace carvelo {
namespace counts_test {

TEST(CountText, TheWordsAgreeWithTheCount) {
  struct Case {
    std::int64_t count;
    const char* records;
    const char* units;
  };
  // The singular is for exactly 1 and -1. It doesn't follow the last digit, so 11 and 21 take the
  // plural, and so does 0. Large counts are written without separators.
  const Case cases[] = {{0, "0 records", "0 units"},    {1, "1 record", "1 unit"},
                        {2, "2 records", "2 units"},    {-1, "-1 record", "-1 unit"},
                        {-2, "-2 records", "-2 units"}, {11, "11 records", "11 units"},
                        {21, "21 records", "21 units"}, {1000000, "1000000 records", "1000000 units"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    EXPECT_EQ(countText(c.count, QStringLiteral("record"), QStringLiteral("records")), QString::fromLatin1(c.records));
    EXPECT_EQ(unitsText(c.count), QString::fromLatin1(c.units));
  }
  // The words may carry a verb that agrees as well.
  EXPECT_EQ(countText(1, QStringLiteral("batch contains"), QStringLiteral("batches contain")),
            QStringLiteral("1 batch contains"));
  EXPECT_EQ(countText(3, QStringLiteral("batch contains"), QStringLiteral("batches contain")),
            QStringLiteral("3 batches contain"));
  // Returns the chosen word alone, for text that shows the number elsewhere or not at all.
  EXPECT_EQ(countWords(1, QStringLiteral("day"), QStringLiteral("days")), QStringLiteral("day"));
  EXPECT_EQ(countWords(0, QStringLiteral("day"), QStringLiteral("days")), QStringLiteral("days"));
}

}  // namespace counts_test
}  // namespace carvelo
