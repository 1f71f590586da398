/*
 * Checks the validation that turns the raw texts of the medicine form into drafts. Most tests
 * start from one valid registration, change a field or two, and read either the message stored
 * under that field's key or the drafts that were built. Drafts are expected only when no check
 * fails, so errors and results are two sides of one outcome. The limits are tested on both sides:
 * quantities, dates against the reference day, money before and after conversion, and text
 * lengths.
 */
#include "features/medicines/medicine_form_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace carvelo {
namespace medicine_form_check_test {

using namespace medicine_field;

const DateTime kDay = DateTime::utc(2026, 11, 10);

// A register form that passes every check; cases change one field.
MedicineFormInput validRegistration() {
  MedicineFormInput input;
  input.mode = MedicineFormMode::registering;
  input.referenceDay = kDay;
  input.texts = {{name, QStringLiteral("Amoxicillin 250")},
                 {generic, QString()},
                 {manufacturer, QString()},
                 {category, QString()},
                 {notes, QString()},
                 {lowStockThreshold, QStringLiteral("5")},
                 {batchNumber, QStringLiteral("AMX-01")},
                 {manufacturedAt, QStringLiteral("2026-01-01")},
                 {expiresAt, QStringLiteral("2027-12-31")},
                 {initialQuantity, QStringLiteral("40")}};
  input.money = {{mrp, MoneyInput{QStringLiteral("25.00")}},
                 {sellingRate, MoneyInput{QStringLiteral("20")}},
                 {purchaseRate, MoneyInput{QStringLiteral("12.5")}}};
  input.knownSuppliers = {QStringLiteral("supplier-1")};
  return input;
}

// Returns an empty text when the field has no error. Errors on other fields are ignored, so a test
// of one key does not show that the whole form passed.
QString messageFor(const MedicineFormInput& input, const QString& key) {
  return checkMedicineForm(input).errors.valueOr(key);
}

// Each price is kept twice: as entered, with its currency, and as NPR minor units. The selling
// rate of 100 INR stays 10000 in INR and becomes 10000 x 1.6 = 16000 in NPR. The purchase rate
// "12.5" has one decimal and is still read as 1250.
TEST(MedicineFormCheck, AValidRegistrationBuildsBothDrafts) {
  MedicineFormInput input = validRegistration();
  input.money[sellingRate] = MoneyInput{QStringLiteral("100"), MedicineCurrency::inr};
  input.medicineSupplier = QStringLiteral("supplier-1");
  input.batchSupplier = QStringLiteral("supplier-1");
  const MedicineFormCheck check = checkMedicineForm(input);
  ASSERT_TRUE(check.passed()) << check.errors.entries().size();
  ASSERT_TRUE(check.medicine && check.batch);
  EXPECT_EQ(check.medicine->mrpMinor, 2500);
  EXPECT_EQ(check.medicine->mrpPrice, (MedicinePrice{2500, MedicineCurrency::npr, 1}));
  EXPECT_EQ(check.medicine->currentSellingPriceMinor, 16000) << "100 INR is NPR 160";
  EXPECT_EQ(check.medicine->sellingPrice, (MedicinePrice{10000, MedicineCurrency::inr, 1}));
  EXPECT_EQ(check.medicine->supplierId, QStringLiteral("supplier-1"));
  EXPECT_EQ(check.batch->manufacturedAt, DateTime::utc(2026, 1, 1));
  EXPECT_EQ(check.batch->initialQuantity, 40);
  EXPECT_EQ(check.batch->purchaseRateMinor, 1250);
}

// The mode is left at its default, and the errors on the batch fields show that this is
// registering. Comparing the number of errors as well as the messages proves that the optional
// texts and the two suppliers add none.
TEST(MedicineFormCheck, AnEmptyRegistrationNamesEveryRequiredField) {
  MedicineFormInput input;
  input.referenceDay = kDay;
  input.texts.insert(lowStockThreshold, QStringLiteral("0"));
  const MedicineFormCheck check = checkMedicineForm(input);
  const std::vector<std::pair<QString, QString>> expected{
      {name, QStringLiteral("Enter between 1 and 200 characters.")},
      {mrp, QStringLiteral("Enter a nonnegative amount with at most two decimal places.")},
      {sellingRate, QStringLiteral("Enter a nonnegative amount with at most two decimal places.")},
      {batchNumber, QStringLiteral("Enter between 1 and 100 characters.")},
      {manufacturedAt, QStringLiteral("Enter a real date as YYYY-MM-DD (1900\u20132200).")},
      {expiresAt, QStringLiteral("Enter a real date as YYYY-MM-DD (1900\u20132200).")},
      {initialQuantity, QStringLiteral("Enter a whole number from 0 to 1000000.")},
      {purchaseRate, QStringLiteral("Enter a nonnegative amount with at most two decimal places.")},
  };
  ASSERT_EQ(check.errors.size(), static_cast<qsizetype>(expected.size()));
  for (const auto& [key, message] : expected) EXPECT_EQ(check.errors.valueOr(key), message) << key.toStdString();
  EXPECT_FALSE(check.medicine) << "nothing is built while a check fails";
}

// Quantities are taken as typed: a leading space, a sign or a decimal point is refused, but
// leading zeros are fine, so "0007" is 7. Fourteen digits that amount to 12 pass, which means the
// value is limited and not the length. Dates need the full YYYY-MM-DD shape and a real day: 29
// February exists in 2024 but not in 2023.
TEST(MedicineFormCheck, WholeNumbersAndDates) {
  struct Case {
    QString key;
    const char* text;
    bool passes;
  };
  const Case cases[] = {
      {initialQuantity, "1000000", true},    {initialQuantity, "1000001", false},
      {initialQuantity, "-1", false},        {initialQuantity, "1.0", false},
      {initialQuantity, " 5", false},        {initialQuantity, "", false},
      {initialQuantity, "0007", true},       {lowStockThreshold, "00000000000012", true},
      {manufacturedAt, "2024-02-29", true},  {manufacturedAt, "2023-02-29", false},
      {manufacturedAt, "2024-13-01", false}, {manufacturedAt, "1899-12-31", false},
      {expiresAt, "2201-01-01", false},      {manufacturedAt, "2024-1-05", false},
      {manufacturedAt, "2024/01/05", false}, {expiresAt, "2200-12-31", true},
  };
  for (const Case& c : cases) {
    MedicineFormInput input = validRegistration();
    input.texts[c.key] = QString::fromLatin1(c.text);
    EXPECT_EQ(messageFor(input, c.key).isEmpty(), c.passes) << c.key.toStdString() << " '" << c.text << "'";
  }
  MedicineFormInput input = validRegistration();
  input.texts[initialQuantity] = QStringLiteral("0007");
  EXPECT_EQ(checkMedicineForm(input).batch->initialQuantity, 7);
}

// Both limits are inclusive: manufacture on the reference day passes, and so does expiry on the
// day of manufacture. One day beyond either limit fails. The second case moves the expiry to 2027
// as well, so that only the reference day is broken.
TEST(MedicineFormCheck, ManufactureAndExpiryFollowTheReferenceDay) {
  MedicineFormInput input = validRegistration();
  input.texts[manufacturedAt] = QStringLiteral("2026-11-10");
  input.texts[expiresAt] = QStringLiteral("2026-11-10");
  EXPECT_TRUE(checkMedicineForm(input).passed()) << "the reference day itself, and expiry on manufacture";
  input.texts[manufacturedAt] = QStringLiteral("2026-11-11");
  input.texts[expiresAt] = QStringLiteral("2027-01-01");
  EXPECT_EQ(messageFor(input, manufacturedAt), QStringLiteral("Manufacture date must not be after 2026-11-10."));
  input.texts[manufacturedAt] = QStringLiteral("2026-05-02");
  input.texts[expiresAt] = QStringLiteral("2026-05-01");
  EXPECT_EQ(messageFor(input, expiresAt), QStringLiteral("Expiry must be on or after manufacture."));
}

// Two limits apply in turn. 625000.00 INR is 62500000 minor units, and times 1.6 that is exactly
// 100000000, the most allowed in NPR. One more minor unit is still within the limit in INR but
// passes it after conversion, hence the different message. The last column is compared only where
// the form passes, so the refused cases leave it at 0.
TEST(MedicineFormCheck, MoneyLimitsHoldInTheShownCurrencyAndAfterConversion) {
  struct Case {
    const char* text;
    MedicineCurrency currency;
    const char* message;
    std::int64_t npr;
  };
  const Case cases[] = {
      {"625000.00", MedicineCurrency::inr, "", 100000000},
      {"625000.01", MedicineCurrency::inr, "Converted NPR amount exceeds the supported limit.", 0},
      {"1000000.00", MedicineCurrency::npr, "", 100000000},
      {"1000000.01", MedicineCurrency::npr, "Amount must not exceed 100000000 minor units.", 0},
      {"12.345", MedicineCurrency::npr, "Enter a nonnegative amount with at most two decimal places.", 0},
      {"-5", MedicineCurrency::npr, "Enter a nonnegative amount with at most two decimal places.", 0},
      {"1,000", MedicineCurrency::npr, "Enter a nonnegative amount with at most two decimal places.", 0},
  };
  for (const Case& c : cases) {
    MedicineFormInput input = validRegistration();
    input.money[sellingRate] = MoneyInput{QString::fromLatin1(c.text), c.currency};
    const MedicineFormCheck check = checkMedicineForm(input);
    EXPECT_EQ(check.errors.valueOr(sellingRate), QString::fromUtf8(c.message)) << c.text;
    if (check.passed()) {
      EXPECT_EQ(check.medicine->currentSellingPriceMinor, c.npr) << c.text;
    }
  }
}

// While editing, an empty MRP means that there is none, so both its amount and its price stay
// unset. A single space is input that cannot be read as an amount and is refused.
TEST(MedicineFormCheck, AnEditTakesAnEmptyMrpButNotABlankOne) {
  MedicineFormInput input = validRegistration();
  input.mode = MedicineFormMode::editing;
  input.money[mrp] = MoneyInput{QString()};
  input.texts[batchNumber] = QString();  // no batch section while editing
  const MedicineFormCheck check = checkMedicineForm(input);
  ASSERT_TRUE(check.passed());
  EXPECT_FALSE(check.medicine->mrpMinor);
  EXPECT_FALSE(check.medicine->mrpPrice);
  EXPECT_FALSE(check.batch);
  input.money[mrp] = MoneyInput{QStringLiteral(" ")};
  EXPECT_EQ(messageFor(input, mrp), QStringLiteral("Enter a nonnegative amount with at most two decimal places."));
}

// The name is 205 characters as typed, but 100 + 1 + 99 = 200 once the outer spaces are gone and
// the inner three become one. Notes get no such treatment: one letter and 2000 spaces count as
// 2001 and are refused.
TEST(MedicineFormCheck, TextLimitsCountTheNormalizedNameAndTheNotesAsTyped) {
  MedicineFormInput input = validRegistration();
  input.texts[name] = QStringLiteral("  ") + QString(100, u'a') + QStringLiteral("   ") + QString(99, u'b') + u' ';
  EXPECT_TRUE(messageFor(input, name).isEmpty()) << "200 after trimming and collapsing";
  input.texts[name] = QString(201, u'a');
  EXPECT_EQ(messageFor(input, name), QStringLiteral("Enter between 1 and 200 characters."));
  input.texts[generic] = QString(201, u'g');
  EXPECT_EQ(messageFor(input, generic), QStringLiteral("Enter at most 200 characters."));
  input.texts[notes] = QStringLiteral("x") + QString(2000, u' ');
  EXPECT_EQ(messageFor(input, notes), QStringLiteral("Enter at most 2000 characters."));
}

// The two supplier fields are judged separately, each under its own key, so the unknown one does
// not mark the known one.
TEST(MedicineFormCheck, SuppliersMustBeAmongTheChoices) {
  MedicineFormInput input = validRegistration();
  input.medicineSupplier = QStringLiteral("gone");
  input.batchSupplier = QStringLiteral("supplier-1");
  const MedicineFormCheck check = checkMedicineForm(input);
  EXPECT_EQ(check.errors.valueOr(supplier), QStringLiteral("Select a known supplier."));
  EXPECT_FALSE(check.errors.contains(batchSupplier));
}

// The line converts into the other currency: 160 NPR gives 160 / 1.6 = 100 INR, and 100 INR gives
// 160 NPR. When the text is not a valid amount, only the rate remains.
TEST(MedicineFormCheck, ConversionLinesAndUnreadableRates) {
  EXPECT_EQ(conversionLine(MoneyInput{QStringLiteral("160")}), QStringLiteral("INR 1 = NPR 1.60  |  INR 100.00"));
  EXPECT_EQ(conversionLine(MoneyInput{QStringLiteral("100"), MedicineCurrency::inr}),
            QStringLiteral("INR 1 = NPR 1.60  |  NPR 160.00"));
  EXPECT_EQ(conversionLine(MoneyInput{QStringLiteral("12.345")}), QStringLiteral("INR 1 = NPR 1.60"));
  // A stored price under a rate this program does not know is shown
  // without a conversion and refused at save, never thrown.
  const MoneyInput unknownRate{QStringLiteral("10.00"), MedicineCurrency::inr,
                               MedicinePrice{1000, MedicineCurrency::inr, 2}};
  EXPECT_EQ(conversionLine(unknownRate), QStringLiteral("INR 1 = NPR 1.60"));
  MedicineFormInput input = validRegistration();
  input.money[sellingRate] = unknownRate;
  EXPECT_EQ(messageFor(input, sellingRate), QStringLiteral("Invalid medicine price conversion."));
}

}  // namespace medicine_form_check_test
}  // namespace carvelo
