/*
 * Covers the text rules for medicines: normalizing white space, building search keys and reading
 * money amounts. A search key is the normalized text in lower case, and it can be reached through
 * the general path, a shorter ASCII path or a UTF-8 path; all must agree. Money is returned in
 * hundredths, and refusals arrive as an exception that maps the caller's field to a message.
 */
#include "core/support/medicine_text.h"

#include "core/support/validation_exceptions.h"

#include <gtest/gtest.h>

using namespace carvelo;

TEST(MedicineText, NormalizationCollapsesUnicodeWhiteSpace) {
  EXPECT_EQ(normalizeMedicineText(QStringLiteral("  Para \t\n cetamol  ")), "Para cetamol");
  EXPECT_EQ(normalizeMedicineText(QString::fromUtf8("A\u00a0\u2003B\u3000")), "A B");
  EXPECT_EQ(normalizeMedicineText(QStringLiteral(" \t ")), "");
  EXPECT_EQ(medicineSearchKey(QStringLiteral("  PARA  500 ")), "para 500");
}

TEST(MedicineText, ParseMoneyAcceptsPlainDecimals) {
  // The fraction is filled up to two digits: 12.5 gives 1250, while 12.05 gives 1205.
  const std::pair<const char*, std::int64_t> cases[] = {
      {"12.5", 1250}, {"12.05", 1205}, {"0", 0}, {"1000000.00", 100000000}, {"007", 700},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parseMoneyMinor(QString::fromUtf8(text)), expected) << text;
}

TEST(MedicineText, ParseMoneyRefusesUnderTheCallersField) {
  // Digits outside ASCII are refused, and so is a line break at either end.
  const char* malformed[] = {"12.", ".5",  "12.345", "-1",   " 1",     "1 ",  "1,000",
                             "",    "1e3", "١٢",     "12\n", "12.5\n", "\n12"};
  for (const char* text : malformed) {
    try {
      parseMoneyMinor(QString::fromUtf8(text), QStringLiteral("price"));
      ADD_FAILURE() << "accepted " << text;
    } catch (const MedicineValidationException& error) {
      EXPECT_EQ(error.errors(), (StringMap{{"price", "Enter a nonnegative amount with at most two decimal places."}}));
    }
  }
  // The first amount is one hundredth above the limit. The second exceeds 64 bits and must give
  // the same message instead of overflowing.
  for (const char* text : {"1000000.01", "99999999999999999999999999"}) {
    try {
      parseMoneyMinor(QString::fromUtf8(text));
      ADD_FAILURE() << "accepted " << text;
    } catch (const MedicineValidationException& error) {
      // Without a field name the error is filed under "money".
      EXPECT_EQ(error.errors(), (StringMap{{"money", "Amount must not exceed 100000000 minor units."}}));
    }
  }
}

TEST(MedicineText, Utf8KeyMatchesTheSearchKey) {
  std::string key = "stale";
  // Some literals are split because a hex escape would otherwise swallow the following A or B as
  // another digit. The key starts as "stale" and is reused, so leftovers from an earlier text
  // would show.
  for (const char* text : {"  PARA \t\n 500 ", "",
                           "\x1f"
                           "A",
                           "Caf\xC3\x89  Na\xC2\xA0"
                           "B",
                           "ABC\rdef"}) {
    medicineSearchKeyUtf8(text, key);
    EXPECT_EQ(key, medicineSearchKey(QString::fromUtf8(text)).toStdString()) << text;
  }
}

TEST(MedicineText, AsciiKeyMatchesTheGeneralRule) {
  // Plain ASCII takes a shorter way; it must give what normalizing and
  // lowering give, and text that is already a key stays itself.
  for (const char* text : {"S231119-112", "s231119-112", "", " ", "a  b", "a b", " a", "a ", "A\tB", "a\vb",
                           "TR23D8085", "x\r\n", "already a key", "\037A", "INV-2026/27-000042"}) {
    const QString input = QString::fromLatin1(text);
    EXPECT_EQ(medicineSearchKey(input), normalizeMedicineText(input).toLower()) << text;
  }
  const QString key = QStringLiteral("already a key");
  // Equal data pointers prove that text which already is a key is shared, not copied.
  EXPECT_EQ(medicineSearchKey(key).constData(), key.constData());
}
