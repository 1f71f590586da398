/*
 * Converts a medicine price between a three-key JSON object and a struct, and works out its amount
 * in NPR or INR. Reading checks only shape and types; the amount's range and the rate version are
 * checked when a currency is asked for.
 */
#include "core/models/medicine_price.h"

#include "core/models/errors.h"

#include <QtGlobal>

namespace carvelo {

Json MedicinePrice::toJson() const {
  Json json = Json::object();
  json["originalMinor"] = originalMinor;
  json["currency"] = currency == MedicineCurrency::npr ? "NPR" : "INR";
  json["rateVersion"] = rateVersion;
  return json;
}

std::optional<MedicinePrice> MedicinePrice::fromJson(const Json& json) {
  if (json.is_null()) return std::nullopt;
  // The size test also rejects extra keys. Null was handled above as an absent price, not an
  // error.
  if (!json.is_object() || json.size() != 3 || !json.contains("originalMinor") ||
      !json.contains("currency") || !json.contains("rateVersion")) {
    throw FormatError(QStringLiteral("Invalid medicine price metadata."));
  }
  MedicinePrice price;
  const Json& original = json.at("originalMinor");
  if (!original.is_number_integer()) {
    throw TypeError(QStringLiteral("originalMinor must be an integer."));
  }
  price.originalMinor = original.get<std::int64_t>();
  const Json& currency = json.at("currency");
  if (currency == "NPR") {
    price.currency = MedicineCurrency::npr;
  } else if (currency == "INR") {
    price.currency = MedicineCurrency::inr;
  } else {
    throw FormatError(QStringLiteral("Invalid medicine currency."));
  }
  const Json& rate = json.at("rateVersion");
  if (!rate.is_number_integer()) throw TypeError(QStringLiteral("rateVersion must be an integer."));
  price.rateVersion = rate.get<std::int64_t>();
  return price;
}

std::int64_t MedicinePrice::inCurrency(MedicineCurrency target) const {
  // Both checks come before the same-currency shortcut, so an unknown rate is refused even when
  // nothing needs converting.
  if (rateVersion != 1) throw FormatError(QStringLiteral("Unknown medicine exchange rate."));
  if (originalMinor < 0 || originalMinor > kMaxOriginalMinor) {
    throw FormatError(QStringLiteral("Invalid original medicine amount."));
  }
  if (target == currency) return originalMinor;
  // 1 INR = 1.6 NPR, rounded half up both ways.
  return target == MedicineCurrency::npr ? (originalMinor * 8 + 2) / 5 : (originalMinor * 5 + 4) / 8;
}

size_t qHash(const MedicinePrice& price, size_t seed) noexcept {
  return qHashMulti(seed, price.originalMinor, static_cast<int>(price.currency), price.rateVersion);
}

}  // namespace carvelo
