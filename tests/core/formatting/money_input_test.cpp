/*
 * Checks how typed amounts and quantities become numbers, and how an amount is written back for
 * editing. Money must match as a whole, while a quantity is trimmed first; text that doesn't fit
 * gives an empty result instead of an error.
 */
#include "core/formatting/money_input.h"

#include <QList>

#include <gtest/gtest.h>

#include <optional>
#include <utility>

namespace carvelo {
namespace money_input_test {

TEST(BusinessParsing, MoneyAndQuantityTexts) {
  struct Money {
    QString text;
    std::int64_t max;
    std::optional<std::int64_t> minor;
  };
  // Amounts are read into hundredths, so "12.5" is 1250. The limit is inclusive and in the same
  // unit: with 10000, "100" passes and "100.01" does not. The row of twenty nines must be refused
  // without overflowing.
  const std::int64_t d = kDefaultMaxMoneyMinor;
  for (const Money& m : QList<Money>{{"12", d, 1200},
                                     {"12.5", d, 1250},
                                     {"12.05", d, 1205},
                                     {"0.00", d, 0},
                                     {" 12", d, {}},
                                     {"12 ", d, {}},
                                     {"12.", d, {}},
                                     {".5", d, {}},
                                     {"1,200", d, {}},
                                     {"12.345", d, {}},
                                     {"-1", d, {}},
                                     {"1000000.00", d, 100000000},
                                     {"1000000.01", d, {}},
                                     {"99999999999999999999", d, {}},
                                     {"100", 10000, 10000},
                                     {"100.01", 10000, {}},
                                     {"101", 10000, {}}}) {
    EXPECT_EQ(parseBusinessMoney(m.text, m.max), m.minor) << m.text.toStdString();
  }
  struct Quantity {
    QString text;
    std::optional<std::int64_t> quantity;
  };
  // Whole numbers from 1 through 1000000 pass; zero, signs and decimals are refused.
  for (const Quantity& q : QList<Quantity>{
           {" 7 ", 7}, {"0", {}}, {"1000001", {}}, {"+5", {}}, {"5.0", {}}, {"", {}}, {"1000000", 1000000}}) {
    EXPECT_EQ(parseBusinessQuantity(q.text), q.quantity) << q.text.toStdString();
  }
  // Written with two decimals and no thousands separator, since the parser above refuses "1,200".
  EXPECT_EQ(businessMoneyInput(123456), QStringLiteral("1234.56"));
  EXPECT_EQ(businessMoneyInput(5), QStringLiteral("0.05"));
  EXPECT_EQ(businessMoneyInput(0), QStringLiteral("0.00"));
}

TEST(BusinessParsing, MoneyIsTheWholeTextAndNothingAroundIt) {
  // A pasted amount often carries a line break; only the digits themselves count.
  for (const char* text :
       {"12\n", "12 ", "\n12", "12.5\n", "12.05\r\n", "12\n\n", "\t12", "1\n2", "12\r", "12\u2028"}) {
    // Percent-encoding makes line breaks and tabs visible in the failure message.
    SCOPED_TRACE(QString::fromUtf8(text).toUtf8().toPercentEncoding().toStdString());
    EXPECT_EQ(parseBusinessMoney(QString::fromUtf8(text)), std::nullopt);
    // Repeated with another limit, because the strictness must not depend on it.
    EXPECT_EQ(parseBusinessMoney(QString::fromUtf8(text), kMaxDiscountBasisPoints), std::nullopt);
  }
  for (const auto& [text, minor] : {std::pair{"12", 1200}, std::pair{"12.5", 1250}, std::pair{"0.05", 5}}) {
    EXPECT_EQ(parseBusinessMoney(QString::fromUtf8(text)), minor) << text;
  }
  // A quantity is read after trimming, so a line break around it is a blank;
  // one inside it is not a number.
  EXPECT_EQ(parseBusinessQuantity(QStringLiteral("12\n")), 12);
  EXPECT_EQ(parseBusinessQuantity(QStringLiteral("1\n2")), std::nullopt);
}

}  // namespace money_input_test
}  // namespace carvelo
