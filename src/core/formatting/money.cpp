#include "core/formatting/money.h"

#include "core/support/wide_int.h"

#include <QStringList>

namespace carvelo {
namespace {

using UInt128 = unsigned __int128;

// Magnitude of a signed wide value without overflowing at its smallest value.
UInt128 magnitude(Int128 value) {
  return value < 0 ? static_cast<UInt128>(-(value + 1)) + 1 : static_cast<UInt128>(value);
}

QString groupedDigits(UInt128 whole) {
  const QString digits = int128ToString(static_cast<Int128>(whole));
  QString grouped;
  grouped.reserve(digits.size() + digits.size() / 3);
  for (qsizetype i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += QLatin1Char(',');
    grouped += digits.at(i);
  }
  return grouped;
}

QString formatWide(Int128 amountMinor) {
  const UInt128 absolute = magnitude(amountMinor);
  const int fraction = static_cast<int>(absolute % 100);
  return (amountMinor < 0 ? QStringLiteral("-NPR ") : QStringLiteral("NPR ")) + groupedDigits(absolute / 100) +
         QLatin1Char('.') + QStringLiteral("%1").arg(fraction, 2, 10, QLatin1Char('0'));
}

const char* const kSmall[] = {"",         "one",     "two",     "three",     "four",     "five",    "six",
                              "seven",    "eight",   "nine",    "ten",       "eleven",   "twelve",  "thirteen",
                              "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
const char* const kTens[] = {"", "", "twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"};
const char* const kScales[] = {"", "thousand", "million", "billion", "trillion", "quadrillion", "quintillion"};

QString belowHundred(int r) {
  if (r == 0) return {};
  if (r < 20) return QLatin1String(kSmall[r]);
  QString words = QLatin1String(kTens[r / 10]);
  if (r % 10 != 0) words += QLatin1Char('-') + QLatin1String(kSmall[r % 10]);
  return words;
}

QString numberInWords(std::uint64_t number) {
  if (number == 0) return QStringLiteral("zero");
  QStringList groups;
  for (int index = 0; number > 0; ++index, number /= 1000) {
    const int g = static_cast<int>(number % 1000);
    if (g == 0) continue;
    const int h = g / 100;
    const int r = g % 100;
    QStringList words;
    if (h >= 1) words << QLatin1String(kSmall[h]) + QStringLiteral(" hundred");
    if (h >= 1 && r != 0) words << QStringLiteral("and");
    if (r != 0) words << belowHundred(r);
    if (index >= 1) words << QLatin1String(kScales[index]);
    groups.prepend(words.join(QLatin1Char(' ')));
  }
  return groups.join(QLatin1Char(' '));
}

}  // namespace

QString formatMoney(std::int64_t amountMinor) { return formatWide(amountMinor); }

QString formatMoneyTotal(const QList<std::int64_t>& amountsMinor) {
  // 2^64 amounts of 64 bits each still fit in 128 bits.
  Int128 sum = 0;
  for (const std::int64_t amount : amountsMinor) sum += amount;
  return formatWide(sum);
}

QString nprAmountInWords(std::int64_t amountMinor) {
  const UInt128 absolute = magnitude(amountMinor);
  const auto rupees = static_cast<std::uint64_t>(absolute / 100);
  const auto paisa = static_cast<std::uint64_t>(absolute % 100);
  QString text;
  if (amountMinor < 0) text += QStringLiteral("minus ");
  text += numberInWords(rupees);
  text += rupees == 1 ? QStringLiteral(" rupee") : QStringLiteral(" rupees");
  if (paisa != 0) text += QStringLiteral(" and ") + numberInWords(paisa) + QStringLiteral(" paisa");
  text += QStringLiteral(" only");
  text[0] = text.at(0).toUpper();
  return text;
}

std::int64_t percentageDiscountMinor(std::int64_t grossMinor, std::int64_t basisPoints) {
  const Int128 product = static_cast<Int128>(grossMinor) * basisPoints + 5000;
  // Truncating division; a result beyond 64 bits is clamped to the limits.
  return saturateToInt64(product / 10000);
}

}  // namespace carvelo
