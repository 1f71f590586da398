/*
 * Checks a medicine price as an amount in minor units with its currency and rate version: how it
 * is written to and read from JSON, converted between the two currencies, and compared. Reading
 * and converting guard different things. The reader checks the members, their kinds and the
 * currency, while inCurrency checks the amount's range and the rate version, so a price can be
 * read and still be refused when converted.
 */
#include "core/records/medicine_price.h"

#include "core/support/errors.h"

#include <gtest/gtest.h>

using namespace carvelo;

namespace medicine_price_test {

// Tells the two kinds of refusal apart: a FormatError keeps its message, a TypeError is reduced to
// one word.
QString readFailure(const char* text) {
  try {
    MedicinePrice::fromJson(Json::parse(text));
  } catch (const FormatError& error) {
    return QStringLiteral("format: ") + error.message();
  } catch (const TypeError&) {
    return QStringLiteral("type");
  }
  return QStringLiteral("accepted");
}

TEST(MedicinePrice, JsonRoundTripKeepsMemberOrder) {
  const MedicinePrice price{250, MedicineCurrency::inr, 1};
  // The text is compared whole, so member order counts; sorted by name, currency would come first.
  EXPECT_EQ(price.toJson().dump(), R"({"originalMinor":250,"currency":"INR","rateVersion":1})");
  EXPECT_EQ(MedicinePrice::fromJson(price.toJson()), price);
  // A JSON null means that there is no price and is not an error.
  EXPECT_EQ(MedicinePrice::fromJson(Json(nullptr)), std::nullopt);
}

TEST(MedicinePrice, ReaderIsStrict) {
  EXPECT_EQ(readFailure(R"({"originalMinor":100,"currency":"inr","rateVersion":1})"),
            "format: Invalid medicine currency.");
  // An extra member, a missing one and an array instead of an object all get the same refusal.
  EXPECT_EQ(readFailure(R"({"originalMinor":100,"currency":"NPR","rateVersion":1,"x":1})"),
            "format: Invalid medicine price metadata.");
  EXPECT_EQ(readFailure(R"({"originalMinor":100,"currency":"NPR"})"), "format: Invalid medicine price metadata.");
  EXPECT_EQ(readFailure(R"([100,"NPR",1])"), "format: Invalid medicine price metadata.");
  EXPECT_EQ(readFailure(R"({"originalMinor":1.5,"currency":"NPR","rateVersion":1})"), "type");
  EXPECT_EQ(readFailure(R"({"originalMinor":100,"currency":"NPR","rateVersion":"1"})"), "type");
  // Ranges are not the reader's business.
  EXPECT_EQ(readFailure(R"({"originalMinor":-5,"currency":"NPR","rateVersion":9})"), "accepted");
}

TEST(MedicinePrice, IntegersOutsideTheSignedRangeAreRefusedNotWrapped) {
  const auto message = [](const char* text) {
    try {
      MedicinePrice::fromJson(Json::parse(text));
    } catch (const TypeError& error) {
      return error.message();
    }
    return QStringLiteral("accepted");
  };
  // This is 2^64 - 1, which would turn into -1 if it were forced into a signed 64-bit integer. The
  // next value, 2^63, is the first one too large, and 2^63 - 1 is still read exactly.
  EXPECT_EQ(message(R"({"originalMinor":18446744073709551615,"currency":"NPR","rateVersion":1})"),
            "originalMinor must be an integer.");
  EXPECT_EQ(message(R"({"originalMinor":9223372036854775808,"currency":"NPR","rateVersion":1})"),
            "originalMinor must be an integer.");
  EXPECT_EQ(message(R"({"originalMinor":1,"currency":"NPR","rateVersion":18446744073709551615})"),
            "rateVersion must be an integer.");
  EXPECT_EQ(
      MedicinePrice::fromJson(Json::parse(R"({"originalMinor":9223372036854775807,"currency":"NPR","rateVersion":1})"))
          ->originalMinor,
      INT64_MAX);
}

TEST(MedicinePrice, ConversionRoundsHalfUpBothWays) {
  // The rate is 1.6 NPR to 1 INR. 3 INR units make 4.8 and give 5; 100 NPR units make 62.5, and
  // the half goes up to 63. The same currency on both sides leaves the amount alone, and 100000000
  // is the largest amount accepted.
  const std::tuple<std::int64_t, MedicineCurrency, MedicineCurrency, std::int64_t> cases[] = {
      {1, MedicineCurrency::inr, MedicineCurrency::npr, 2},
      {3, MedicineCurrency::inr, MedicineCurrency::npr, 5},
      {100, MedicineCurrency::inr, MedicineCurrency::npr, 160},
      {100000000, MedicineCurrency::inr, MedicineCurrency::npr, 160000000},
      {100, MedicineCurrency::npr, MedicineCurrency::inr, 63},
      {1, MedicineCurrency::npr, MedicineCurrency::inr, 1},
      {0, MedicineCurrency::npr, MedicineCurrency::inr, 0},
      {777, MedicineCurrency::npr, MedicineCurrency::npr, 777},
  };
  for (const auto& [amount, from, to, expected] : cases) {
    EXPECT_EQ((MedicinePrice{amount, from, 1}.inCurrency(to)), expected) << amount;
  }
}

TEST(MedicinePrice, ConversionRefusesUnknownRatesAndOutOfRangeAmounts) {
  const auto failure = [](MedicinePrice price, MedicineCurrency to) {
    try {
      price.inCurrency(to);
    } catch (const FormatError& error) {
      return error.message();
    }
    // An empty text means that the conversion went through.
    return QString();
  };
  EXPECT_EQ(failure({100000001, MedicineCurrency::inr, 1}, MedicineCurrency::npr), "Invalid original medicine amount.");
  // The checks run even when both currencies are the same and there is nothing to convert, as here
  // and with rate version 2 below.
  EXPECT_EQ(failure({-1, MedicineCurrency::npr, 1}, MedicineCurrency::npr), "Invalid original medicine amount.");
  EXPECT_EQ(failure({100, MedicineCurrency::npr, 2}, MedicineCurrency::npr), "Unknown medicine exchange rate.");
}

TEST(MedicinePrice, EqualityAndHashCoverAllFields) {
  const MedicinePrice a{100, MedicineCurrency::npr, 1};
  EXPECT_EQ(a, (MedicinePrice{100, MedicineCurrency::npr, 1}));
  EXPECT_NE(a, (MedicinePrice{100, MedicineCurrency::inr, 1}));
  EXPECT_NE(a, (MedicinePrice{100, MedicineCurrency::npr, 2}));
  // Equal prices must have equal hashes, or a Qt hash container could miss a key it holds.
  EXPECT_EQ(qHash(a), qHash(MedicinePrice{100, MedicineCurrency::npr, 1}));
}

}  // namespace medicine_price_test
