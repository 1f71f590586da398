#pragma once

#include "core/records/enums.h"
#include "core/support/json.h"

#include <QHashFunctions>

#include <cstdint>
#include <optional>

namespace carvelo {

// A price exactly as entered, in NPR or INR, with the exchange rule version
// it was entered under. Only rate version 1 exists: 1 INR = 1.6 NPR.
struct MedicinePrice {
  static constexpr std::int64_t kMaxOriginalMinor = 100000000;

  std::int64_t originalMinor = 0;
  MedicineCurrency currency = MedicineCurrency::npr;
  std::int64_t rateVersion = 1;

  friend bool operator==(const MedicinePrice&, const MedicinePrice&) = default;

  // {"originalMinor", "currency" ("NPR"/"INR"), "rateVersion"}, in this order.
  Json toJson() const;

  // Null gives no price; anything but the exact three-member object fails
  // with a FormatError or TypeError.
  static std::optional<MedicinePrice> fromJson(const Json& json);

  // The amount in minor units of `target`, rounded half up. FormatError for
  // an unknown rate version or an amount outside 0..100000000.
  std::int64_t inCurrency(MedicineCurrency target) const;
};

size_t qHash(const MedicinePrice& price, size_t seed = 0) noexcept;

}  // namespace carvelo
