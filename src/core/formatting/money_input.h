#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace carvelo {

// What a form accepts as an amount or a quantity, and the text it edits an
// amount as.

inline constexpr std::int64_t kDefaultMaxMoneyMinor = 100000000;
inline constexpr std::int64_t kMaxDiscountBasisPoints = 10000;
inline constexpr std::int64_t kMaxPaidMinor = 9000000000000000;

// Digits with an optional point and one or two decimals, nothing else, up to
// `maxMinor` minor units; nothing otherwise.
std::optional<std::int64_t> parseBusinessMoney(const QString& text, std::int64_t maxMinor = kDefaultMaxMoneyMinor);
// A whole quantity from 1 through 1000000 (blanks around it allowed).
std::optional<std::int64_t> parseBusinessQuantity(const QString& text);
// The edit text of an amount: "1234.56", "0.05", "0.00".
QString businessMoneyInput(std::int64_t minor);

}  // namespace carvelo
