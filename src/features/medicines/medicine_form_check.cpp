/*
 * Turns what the user typed into drafts for a command, or into messages by field.
 * checkMedicineForm runs one Checker over the sections its mode needs; each check that fails adds
 * to the shared errors and returns a fallback, so later fields are still checked in the same pass.
 * Money goes from text or a kept price to a MedicinePrice and then to NPR. The price and
 * conversion functions at the end also serve the form's conversion line and its currency switch.
 */
#include "features/medicines/medicine_form_check.h"

#include "core/formatting/money_input.h"
#include "core/records/calendar.h"
#include "core/support/errors.h"
#include "core/support/medicine_text.h"
#include "core/support/validation_exceptions.h"

#include <QDate>
#include <QRegularExpression>

namespace carvelo {

namespace {

using namespace medicine_field;

// Applied twice to a typed amount: first in its own currency while parsing, then to its NPR value
// after conversion.
constexpr std::int64_t kMaxAmountMinor = MedicinePrice::kMaxOriginalMinor;
constexpr std::int64_t kMaxWholeNumber = 1000000;

const QString kDateMessage = QStringLiteral("Enter a real date as YYYY-MM-DD (1900\u20132200).");
const QString kWholeNumberMessage = QStringLiteral("Enter a whole number from 0 to 1000000.");
const QString kConvertedLimitMessage = QStringLiteral("Converted NPR amount exceeds the supported limit.");
// The repository's own words for a price whose rate cannot be read.
const QString kUnreadablePriceMessage = QStringLiteral("Invalid medicine price conversion.");
const QString kUnknownSupplierMessage = QStringLiteral("Select a known supplier.");

// Collects the messages of one check in the save order.
class Checker {
 public:
  // Keeps a reference, so the input must outlive the checker.
  explicit Checker(const MedicineFormInput& input) : input_(input) {}

  StringMap errors;

  QString text(const QString& key) const { return input_.texts.value(key); }

  // The length is measured on the normalized text, but the text goes into the draft as typed. A
  // required text that normalizes to nothing is refused, even if something was typed.
  QString checkedText(const QString& key, qsizetype maximum, bool required) {
    const QString value = normalizeMedicineText(text(key));
    if ((required && value.isEmpty()) || value.size() > maximum) {
      errors.insert(key, required ? QStringLiteral("Enter between 1 and %1 characters.").arg(maximum)
                                  : QStringLiteral("Enter at most %1 characters.").arg(maximum));
    }
    return text(key);
  }

  // The amount in NPR with the price it is sent with.
  struct Amount {
    std::int64_t nprMinor = 0;
    MedicinePrice price;
  };

  // Nothing returned means either an optional blank, which adds no message, or a refused amount,
  // which does. The blank test comes first, so an empty optional field is not parsed.
  std::optional<Amount> checkedMoney(const QString& key, bool optional) {
    const MoneyInput input = input_.money.value(key);
    if (optional && input.text.isEmpty()) return std::nullopt;
    MedicinePrice price;
    // A kept price wins over the text, which then only shows a conversion of it. Parsing that text
    // would put the converted figure in place of the original amount, currency and rate version.
    if (input.entered) {
      price = *input.entered;
    } else {
      try {
        price = MedicinePrice{parseMoneyMinor(input.text, key, kMaxAmountMinor), input.currency, 1};
      } catch (const MedicineValidationException& refused) {
        // The parser was given the key as its field name, so its message is read back under the
        // same key.
        errors.insert(key, refused.errors().valueOr(key));
        return std::nullopt;
      }
    }
    const std::optional<std::int64_t> npr = convertedAmount(price, MedicineCurrency::npr);
    if (!npr) {
      errors.insert(key, kUnreadablePriceMessage);
      return std::nullopt;
    }
    // An INR amount can pass the first limit and fail here: at INR 1 = NPR 1.60, 70% of the limit
    // becomes 112% of it.
    if (*npr > kMaxAmountMinor) {
      errors.insert(key, kConvertedLimitMessage);
      return std::nullopt;
    }
    return Amount{*npr, price};
  }

  // Returns 0 on failure, which is also a valid number; only the entry in errors tells them apart.
  // Blank text, signs and spaces fail the pattern.
  std::int64_t checkedWholeNumber(const QString& key) {
    static const QRegularExpression digits(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]+")));
    const QString value = text(key);
    if (!digits.match(value).hasMatch()) {
      errors.insert(key, kWholeNumberMessage);
      return 0;
    }
    // Leading zeros may run on; only the significant digits can overflow.
    qsizetype first = 0;
    while (first < value.size() - 1 && value.at(first) == QLatin1Char('0')) ++first;
    // "0000012" leaves "12", and "000" keeps its last zero and reads as 0.
    const QStringView significant = QStringView(value).mid(first);
    // The length test comes first because toLongLong gives 0 on overflow, which would pass as a
    // valid number. It refuses nothing valid, as 1000000 has seven digits; 1000001 also has seven
    // and fails the second test.
    if (significant.size() > 7 || significant.toLongLong() > kMaxWholeNumber) {
      errors.insert(key, kWholeNumberMessage);
      return 0;
    }
    return significant.toLongLong();
  }

  std::optional<DateTime> checkedDate(const QString& key) {
    const std::optional<DateTime> day = parseFormDate(text(key));
    if (!day) errors.insert(key, kDateMessage);
    return day;
  }

  // No supplier at all is accepted; only a chosen id that is missing from the known ones is
  // refused.
  void checkSupplier(const QString& key, const std::optional<QString>& supplierId) {
    if (supplierId && !input_.knownSuppliers.contains(*supplierId)) errors.insert(key, kUnknownSupplierMessage);
  }

 private:
  const MedicineFormInput& input_;
};

MedicineDraft checkMedicine(Checker& check, const MedicineFormInput& input) {
  MedicineDraft draft;
  draft.name = check.checkedText(name, 200, true);
  draft.generic = check.checkedText(generic, 200, false);
  draft.manufacturer = check.checkedText(manufacturer, 200, false);
  draft.category = check.checkedText(category, 200, false);
  // Notes count as typed, blanks and line breaks included.
  draft.notes = check.text(notes);
  // Unlike the fields above, notes are measured without normalizing.
  if (draft.notes.size() > 2000) check.errors.insert(notes, QStringLiteral("Enter at most 2000 characters."));
  // MRP may be blank only while editing; the draft's MRP fields then keep their defaults.
  if (const auto amount = check.checkedMoney(mrp, input.mode == MedicineFormMode::editing)) {
    draft.mrpMinor = amount->nprMinor;
    draft.mrpPrice = amount->price;
  }
  if (const auto amount = check.checkedMoney(sellingRate, false)) {
    draft.currentSellingPriceMinor = amount->nprMinor;
    draft.sellingPrice = amount->price;
  }
  draft.lowStockThreshold = check.checkedWholeNumber(lowStockThreshold);
  check.checkSupplier(supplier, input.medicineSupplier);
  draft.supplierId = input.medicineSupplier;
  return draft;
}

BatchDraft checkBatch(Checker& check, const MedicineFormInput& input) {
  BatchDraft draft;
  draft.batchNumber = check.checkedText(batchNumber, 100, true);
  const std::optional<DateTime> made = check.checkedDate(manufacturedAt);
  const std::optional<DateTime> expires = check.checkedDate(expiresAt);
  // The comparison is strict, so manufacture on the reference day itself passes and the day after
  // fails. An unreadable date skips it and keeps the message it already has.
  if (made && made->fieldMicros() > input.referenceDay.fieldMicros()) {
    check.errors.insert(manufacturedAt,
                        QStringLiteral("Manufacture date must not be after %1.").arg(recordDate(input.referenceDay)));
  }
  // Needs both dates. Expiry on the day of manufacture passes.
  if (made && expires && expires->fieldMicros() < made->fieldMicros()) {
    check.errors.insert(expiresAt, QStringLiteral("Expiry must be on or after manufacture."));
  }
  // Default dates only fill the draft after a failed parse; the error recorded then makes
  // checkMedicineForm drop the draft.
  draft.manufacturedAt = made.value_or(DateTime());
  draft.expiresAt = expires.value_or(DateTime());
  draft.initialQuantity = check.checkedWholeNumber(initialQuantity);
  if (const auto amount = check.checkedMoney(purchaseRate, false)) {
    draft.purchaseRateMinor = amount->nprMinor;
    draft.purchasePrice = amount->price;
  }
  check.checkSupplier(batchSupplier, input.batchSupplier);
  draft.supplierId = input.batchSupplier;
  return draft;
}

}  // namespace

std::optional<MedicinePrice> moneyInputPrice(const MoneyInput& input) {
  if (input.entered) return input.entered;
  try {
    // The field name does not matter here, because the exception that could carry a message for it
    // is dropped.
    return MedicinePrice{parseMoneyMinor(input.text, QStringLiteral("money"), kMaxAmountMinor), input.currency, 1};
  } catch (const MedicineValidationException&) {
    return std::nullopt;
  }
}

std::optional<std::int64_t> convertedAmount(const MedicinePrice& price, MedicineCurrency currency) {
  try {
    return price.inCurrency(currency);
  } catch (const CarveloError&) {
    // A stored price under a rate this program does not know.
    return std::nullopt;
  }
}

QString conversionLine(const MoneyInput& input) {
  QString line = QStringLiteral("INR 1 = NPR 1.60");
  const std::optional<MedicinePrice> price = moneyInputPrice(input);
  if (!price) return line;
  // The other currency is taken from the one shown, not from the price's own. An NPR input of 160
  // adds INR 100; a kept INR 100 shown in NPR also adds its INR amount.
  const MedicineCurrency other =
      input.currency == MedicineCurrency::npr ? MedicineCurrency::inr : MedicineCurrency::npr;
  const std::optional<std::int64_t> amount = convertedAmount(*price, other);
  if (!amount) return line;
  return line + QStringLiteral("  |  ") + toName(other).toUpper() + QLatin1Char(' ') + businessMoneyInput(*amount);
}

MedicineFormCheck checkMedicineForm(const MedicineFormInput& input) {
  Checker check(input);
  MedicineFormCheck result;
  // Registering runs both sections, editing only the medicine and adding a batch only the batch.
  if (input.mode != MedicineFormMode::addingBatch) result.medicine = checkMedicine(check, input);
  if (input.mode != MedicineFormMode::editing) result.batch = checkBatch(check, input);
  result.errors = check.errors;
  // A single error drops both drafts, so fallback zeros and default dates do not reach a command.
  if (!result.passed()) {
    result.medicine.reset();
    result.batch.reset();
  }
  return result;
}

std::optional<DateTime> parseFormDate(const QString& text) {
  static const QRegularExpression pattern(
      QRegularExpression::anchoredPattern(QStringLiteral("([0-9]{4})-([0-9]{2})-([0-9]{2})")));
  const QRegularExpressionMatch match = pattern.match(text);
  if (!match.hasMatch()) return std::nullopt;
  const int year = match.captured(1).toInt();
  const int month = match.captured(2).toInt();
  const int day = match.captured(3).toInt();
  // The pattern checks only the shape; QDate refuses days that do not exist, such as 2023-02-29.
  if (year < 1900 || year > 2200 || !QDate::isValid(year, month, day)) return std::nullopt;
  return DateTime::utc(year, month, day);
}

}  // namespace carvelo
