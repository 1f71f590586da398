/*
 * Writes a medicine price to JSON, reads it back and converts it between the two currencies in
 * integer arithmetic. Reading checks the shape and the types but accepts any signed 64-bit integer
 * as amount or rate version; conversion is where both are checked. A price that loads can
 * therefore still throw when it is converted.
 */
#include "core/records/medicine_price.h"

#include "core/support/errors.h"

#include <QtGlobal>

namespace carvelo {

namespace {

// An unsigned value past the signed range would wrap (2^64-1 read as -1).
std::int64_t signedMember(const Json& json, const char* name) {
  const Json& value = json.at(name);
  if (!value.is_number_integer() ||
      (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))) {
    throw TypeError(QLatin1String(name) + QStringLiteral(" must be an integer."));
  }
  return value.get<std::int64_t>();
}

}  // namespace

Json MedicinePrice::toJson() const {
  Json json = Json::object();
  json["originalMinor"] = originalMinor;
  json["currency"] = currency == MedicineCurrency::npr ? "NPR" : "INR";
  json["rateVersion"] = rateVersion;
  return json;
}

std::optional<MedicinePrice> MedicinePrice::fromJson(const Json& json) {
  if (json.is_null()) return std::nullopt;
  // Three members with all three names present leave no room for an extra one.
  if (!json.is_object() || json.size() != 3 || !json.contains("originalMinor") || !json.contains("currency") ||
      !json.contains("rateVersion")) {
    throw FormatError(QStringLiteral("Invalid medicine price metadata."));
  }
  MedicinePrice price;
  price.originalMinor = signedMember(json, "originalMinor");
  const Json& currency = json.at("currency");
  if (currency == "NPR") {
    price.currency = MedicineCurrency::npr;
  } else if (currency == "INR") {
    price.currency = MedicineCurrency::inr;
  } else {
    throw FormatError(QStringLiteral("Invalid medicine currency."));
  }
  price.rateVersion = signedMember(json, "rateVersion");
  return price;
}

std::int64_t MedicinePrice::inCurrency(MedicineCurrency target) const {
  if (rateVersion != 1) throw FormatError(QStringLiteral("Unknown medicine exchange rate."));
  // The upper bound keeps the products below far from overflow; negatives are refused, as integer
  // division would truncate them toward zero.
  if (originalMinor < 0 || originalMinor > kMaxOriginalMinor) {
    throw FormatError(QStringLiteral("Invalid original medicine amount."));
  }
  // Even an amount that needs no conversion has passed both checks. Otherwise 101 in INR gives 810
  // / 5 = 162, and 100 in NPR gives 504 / 8 = 63.
  if (target == currency) return originalMinor;
  // 1 INR = 1.6 NPR, rounded half up both ways.
  return target == MedicineCurrency::npr ? (originalMinor * 8 + 2) / 5 : (originalMinor * 5 + 4) / 8;
}

size_t qHash(const MedicinePrice& price, size_t seed) noexcept {
  return qHashMulti(seed, price.originalMinor, static_cast<int>(price.currency), price.rateVersion);
}

}  // namespace carvelo
