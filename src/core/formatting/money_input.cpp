#include "core/formatting/money_input.h"

#include <QRegularExpression>

namespace carvelo {

std::optional<std::int64_t> parseBusinessMoney(const QString& text, std::int64_t maxMinor) {
  // The whole text: `$` would also let a final line break through.
  static const QRegularExpression pattern(
      QRegularExpression::anchoredPattern(QStringLiteral("([0-9]+)(?:\\.([0-9]{1,2}))?")));
  const QRegularExpressionMatch match = pattern.match(text);
  if (!match.hasMatch()) return std::nullopt;
  bool ok = false;
  const qlonglong whole = match.captured(1).toLongLong(&ok);
  if (!ok || whole > maxMinor / 100) return std::nullopt;
  const std::int64_t fraction = match.captured(2).leftJustified(2, QLatin1Char('0')).toLongLong();
  const std::int64_t minor = whole * 100 + fraction;
  if (minor > maxMinor) return std::nullopt;
  return minor;
}

std::optional<std::int64_t> parseBusinessQuantity(const QString& text) {
  static const QRegularExpression digits(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]+")));
  const QString trimmed = text.trimmed();
  if (!digits.match(trimmed).hasMatch()) return std::nullopt;
  bool ok = false;
  const qlonglong quantity = trimmed.toLongLong(&ok);
  if (!ok || quantity < 1 || quantity > 1000000) return std::nullopt;
  return quantity;
}

QString businessMoneyInput(std::int64_t minor) {
  return QString::number(minor / 100) + QLatin1Char('.') +
         QString::number(minor % 100).rightJustified(2, QLatin1Char('0'));
}

}  // namespace carvelo
