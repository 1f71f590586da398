/*
 * Turns figures, dates and sales into the short texts and chart points that the dashboards show.
 * The functions keep no state and depend only on their arguments. Amounts arrive in minor units,
 * 100 to the rupee; chart points carry them unscaled, and the axis functions divide them when a
 * label is made.
 */
#include "features/shared/dashboard_rules.h"

#include "core/formatting/money.h"
#include "core/support/wide_int.h"

#include <QLocale>

#include <algorithm>
#include <array>
#include <cmath>

namespace carvelo {
namespace {

// A label without a blank comes back whole, while one that begins with a blank gives an empty
// mark.
QString beforeFirstBlank(const QString& label) { return label.section(QLatin1Char(' '), 0, 0); }

// At most three significant digits, no trailing zeros.
QString significant(double value) {
  const double magnitude = std::abs(value);
  // Counts the digits before the point, with 1 for magnitudes below 1, where log10 would be
  // negative or, at zero, infinite. 12.345 has 2, leaving 1 decimal and "12.3"; 1250 has 4, and
  // the clamp leaves 0 decimals.
  const int whole = magnitude >= 1 ? static_cast<int>(std::floor(std::log10(magnitude))) + 1 : 1;
  const int decimals = std::clamp(3 - whole, 0, 2);
  QString text = QString::number(value, 'f', decimals);
  // Zeros are cut only after a decimal point, so "250" keeps its own while "2.00" shrinks to "2".
  // A tiny negative such as -0.001 passes through "-0.00" to "-0" and ends as "0".
  if (text.contains(QLatin1Char('.'))) {
    while (text.endsWith(QLatin1Char('0'))) text.chop(1);
    if (text.endsWith(QLatin1Char('.'))) text.chop(1);
  }
  if (text == QStringLiteral("-0")) text = QStringLiteral("0");
  return text;
}

}  // namespace

FinancialPeriod initialDashboardPeriod(const std::optional<QString>& stored) {
  if (stored) {
    if (const auto period = financialPeriodFromName(*stored)) return *period;
  }
  return FinancialPeriod::monthly;
}

QList<ComboChartPoint> desktopChartPoints(const QList<FinancialPoint>& series) {
  QList<ComboChartPoint> points;
  points.reserve(series.size());
  for (const FinancialPoint& point : series) {
    points.append({point.label, beforeFirstBlank(point.label), point.salesMinor, point.incomeMinor});
  }
  return points;
}

QList<ComboChartPoint> mobileChartPoints(const QList<FinancialPoint>& series, FinancialPeriod period) {
  QList<ComboChartPoint> points;
  if (period == FinancialPeriod::monthly) {
    // Takes the last six entries by position, so the series must run from oldest to newest. With
    // 12 entries it starts at index 6; with 4 the maximum keeps the start at 0 and all are used.
    for (const FinancialPoint& point : series.mid(std::max<qsizetype>(0, series.size() - 6))) {
      points.append({point.label, beforeFirstBlank(point.label), point.salesMinor, point.incomeMinor});
    }
    return points;
  }
  for (const FinancialPoint& point : series) {
    points.append({point.label, point.label, point.salesMinor, point.incomeMinor});
  }
  return points;
}

// An empty series counts as quiet. Each amount is tested on its own, so opposite amounts in
// different buckets do not cancel out.
bool isQuietSeries(const QList<FinancialPoint>& series) {
  return std::all_of(series.begin(), series.end(),
                     [](const FinancialPoint& point) { return point.salesMinor == 0 && point.incomeMinor == 0; });
}

// Units run from largest to smallest and the first that fits wins: 150000 minor is 1500 rupees,
// giving "1.5K". The size test ignores the sign, so -150000 gives "-1.5K". Trillions have no unit
// above them and may reach "1000T".
QString desktopAxisLabel(double minor) {
  static const std::array<std::pair<double, char>, 4> units{{{1e12, 'T'}, {1e9, 'B'}, {1e6, 'M'}, {1e3, 'K'}}};
  const double rupees = minor / 100;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const auto [unit, suffix] = units[i];
    if (std::abs(rupees) < unit) continue;
    QString text = significant(rupees / unit);
    // 999,999 rounds up to "1000K": that is the next unit's "1M".
    if (i > 0 && std::abs(text.toDouble()) >= 1000) {
      return significant(rupees / units[i - 1].first) + QLatin1Char(units[i - 1].second);
    }
    return text + QLatin1Char(suffix);
  }
  const QString text = significant(rupees);
  // Rounding can also lift an amount below the smallest unit: 99,960 minor is 999.6 rupees, which
  // rounds to "1000" and becomes "1K".
  if (std::abs(text.toDouble()) >= 1000) return significant(rupees / 1e3) + QLatin1Char('K');
  return text;
}

QString mobileAxisLabel(double minor) {
  // 100000 minor is NPR 1,000. Halves round away from zero: 250000 gives 2.5 and so "3k".
  if (std::abs(minor) >= 100000) return QString::number(std::round(minor / 100000), 'f', 0) + QLatin1Char('k');
  const QString text = QString::number(std::round(minor / 100), 'f', 0);
  return text == QStringLiteral("-0") ? QStringLiteral("0") : text;
}

QString todayCaption(ApplicationMode mode) {
  const QString today = QStringLiteral("Today");
  switch (mode) {
    case ApplicationMode::demo:
      return today + QStringLiteral(" \u2022 demo ledger");
    case ApplicationMode::local:
      return today + QStringLiteral(" \u2022 local ledger");
    case ApplicationMode::emptyTest:
      return today + QStringLiteral(" \u2022 test ledger");
    case ApplicationMode::sync:
      break;
  }
  return today;
}

// The locale is fixed so that day and month names stay English whatever the system language is.
QString longDayText(const DateTime& date) {
  return QLocale(QLocale::English, QLocale::UnitedStates).toString(date.date(), QStringLiteral("ddd, dd MMM yyyy"));
}

QString dayText(const DateTime& date) {
  return QLocale(QLocale::English, QLocale::UnitedStates).toString(date.date(), QStringLiteral("dd MMM yyyy"));
}

SalePayment salePayment(const Sale& sale) {
  // Tested first so that a sale with a zero total and no payment counts as paid, not as credit.
  if (sale.paidMinor == sale.totalMinor) return SalePayment::paid;
  return sale.paidMinor > 0 ? SalePayment::partial : SalePayment::credit;
}

QString salePaymentText(SalePayment payment) {
  switch (payment) {
    case SalePayment::paid:
      return QStringLiteral("Paid");
    case SalePayment::partial:
      return QStringLiteral("Partial");
    case SalePayment::credit:
      return QStringLiteral("Credit");
  }
  return QString();
}

QString outstandingText(const Sale& sale) {
  // Wide: a stored total and payment may lie far apart.
  const Int128 owed = static_cast<Int128>(sale.totalMinor) - sale.paidMinor;
  return QStringLiteral("Outstanding: ") + formatMoney(saturateToInt64(owed));
}

QString capitalizedName(const QString& name) {
  if (name.isEmpty()) return name;
  // Only the first character changes, so "emptyTest" becomes "EmptyTest".
  return name.left(1).toUpper() + name.mid(1);
}

}  // namespace carvelo
