#pragma once

#include "core/records/medicine_price.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace carvelo {

inline const QString kExchangeRateText = QStringLiteral("INR 1 = NPR 1.60");

// "NPR" or "INR".
QString currencyCode(MedicineCurrency currency);

// The price in `target`, or nothing when it cannot be read (an unknown
// exchange-rate version or an amount out of range): a stored price must
// never end the program.
std::optional<std::int64_t> convertedMinor(const MedicinePrice& price, MedicineCurrency target);

// The purchase rate as typed in NPR or INR. A converted or stored price is
// kept as entered, so switching the currency back and forth never adds
// rounding: the text shows the kept price in the current currency.
class PurchaseRateEntry {
 public:
  const QString& text() const { return text_; }
  MedicineCurrency currency() const { return currency_; }
  const std::optional<MedicinePrice>& keptPrice() const { return kept_; }

  // The kept price, else the text read as money in the current currency.
  std::optional<MedicinePrice> enteredRate() const;
  // "Rate (NPR)".
  QString label() const;
  // The exchange rate, and the entered rate in the other currency when readable.
  QString conversionLine() const;

  // What the user typed: from now on the text counts.
  void type(const QString& text);
  // Shows the entered rate in `currency`; only the currency changes when
  // there is no readable rate.
  void switchTo(MedicineCurrency currency);
  void clear();
  // An existing batch's cost: its stored price is kept and its NPR rate
  // shown. A stored price that cannot be read leaves the rate empty.
  void showStoredCost(const std::optional<MedicinePrice>& price, const std::optional<std::int64_t>& rateMinor);

 private:
  QString text_;
  MedicineCurrency currency_ = MedicineCurrency::npr;
  std::optional<MedicinePrice> kept_;
};

}  // namespace carvelo
