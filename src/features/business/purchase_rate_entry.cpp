/*
 * Holds a purchase rate as text plus, at times, the exact price behind it. Typing makes the text
 * count, while switching currency or showing a stored cost keeps a price and derives or sets the
 * text beside it. enteredRate is the one place that decides between the two, and the label, the
 * conversion line and the switch build on the same state.
 */
#include "features/business/purchase_rate_entry.h"

#include "core/formatting/money_input.h"
#include "core/support/errors.h"

namespace carvelo {

QString currencyCode(MedicineCurrency currency) {
  return currency == MedicineCurrency::npr ? QStringLiteral("NPR") : QStringLiteral("INR");
}

std::optional<std::int64_t> convertedMinor(const MedicinePrice& price, MedicineCurrency target) {
  try {
    return price.inCurrency(target);
  } catch (const FormatError&) {
    return std::nullopt;
  }
}

namespace {

MedicineCurrency otherCurrency(MedicineCurrency currency) {
  return currency == MedicineCurrency::npr ? MedicineCurrency::inr : MedicineCurrency::npr;
}

}  // namespace

std::optional<MedicinePrice> PurchaseRateEntry::enteredRate() const {
  // The shown text may be a rounded conversion, so the kept price goes first.
  if (kept_) return kept_;
  const std::optional<std::int64_t> minor = parseBusinessMoney(text_);
  if (!minor) return std::nullopt;
  return MedicinePrice{.originalMinor = *minor, .currency = currency_, .rateVersion = 1};
}

QString PurchaseRateEntry::label() const { return QStringLiteral("Rate (") + currencyCode(currency_) + u')'; }

QString PurchaseRateEntry::conversionLine() const {
  const std::optional<MedicinePrice> entered = enteredRate();
  if (!entered) return kExchangeRateText;
  const MedicineCurrency other = otherCurrency(currency_);
  const std::optional<std::int64_t> converted = convertedMinor(*entered, other);
  if (!converted) return kExchangeRateText;
  return kExchangeRateText + QStringLiteral("  |  ") + currencyCode(other) + u' ' + businessMoneyInput(*converted);
}

void PurchaseRateEntry::type(const QString& text) {
  if (text == text_) return;
  text_ = text;
  kept_.reset();
}

void PurchaseRateEntry::switchTo(MedicineCurrency currency) {
  if (currency == currency_) return;
  // Read before the currency changes, because unkept text is parsed in the current one.
  const std::optional<MedicinePrice> entered = enteredRate();
  currency_ = currency;
  if (!entered) return;
  const std::optional<std::int64_t> converted = convertedMinor(*entered, currency);
  if (!converted) {
    kept_.reset();
    return;
  }
  // INR 100 switched to NPR shows 160 but still keeps INR 100, so switching back starts from the
  // exact price.
  kept_ = entered;
  text_ = businessMoneyInput(*converted);
}

void PurchaseRateEntry::clear() {
  text_.clear();
  kept_.reset();
  currency_ = MedicineCurrency::npr;
}

void PurchaseRateEntry::showStoredCost(const std::optional<MedicinePrice>& price,
                                       const std::optional<std::int64_t>& rateMinor) {
  clear();
  // clear has already run, so returning here leaves no trace of the previous batch's rate.
  if (price && !convertedMinor(*price, MedicineCurrency::npr)) return;
  kept_ = price;
  if (rateMinor) text_ = businessMoneyInput(*rateMinor);
}

}  // namespace carvelo
