#pragma once

#include <QList>
#include <QString>

#include <cstdint>

namespace carvelo {

// "NPR 1,234,567.89"; "-NPR 2.50" when negative. Total for every 64-bit value.
QString formatMoney(std::int64_t amountMinor);

// The display text of the exact sum, which may exceed 64 bits.
QString formatMoneyTotal(const QList<std::int64_t>& amountsMinor);

// The English words printed on invoices: "One rupee and one paisa only".
QString nprAmountInWords(std::int64_t amountMinor);

// Basis points of a gross amount, rounded half up, computed in 128 bits.
std::int64_t percentageDiscountMinor(std::int64_t grossMinor, std::int64_t basisPoints);

}  // namespace carvelo
