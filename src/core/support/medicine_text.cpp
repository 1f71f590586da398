#include "core/support/medicine_text.h"

#include "core/support/validation_exceptions.h"
#include "core/support/wide_int.h"

#include <QRegularExpression>

namespace carvelo {

QString normalizeMedicineText(const QString& text) {
  // QString::simplified only knows ASCII-range and Latin-1 spaces; walk the
  // text so every Unicode space separator counts as white space.
  QString result;
  result.reserve(text.size());
  bool pendingBlank = false;
  for (const QChar c : text) {
    if (c.isSpace()) {
      pendingBlank = !result.isEmpty();
      continue;
    }
    if (pendingBlank) result += QLatin1Char(' ');
    pendingBlank = false;
    result += c;
  }
  return result;
}

QString medicineSearchKey(const QString& text) {
  // ASCII text (invoice numbers, batch numbers, most names) in one pass: only
  // tab to carriage return and the blank are white space there, and only A
  // to Z change case. Text that is already its own key is shared, not copied.
  bool changes = false;
  bool pendingBlank = false;
  bool started = false;
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (u >= 0x80) return normalizeMedicineText(text).toLower();
    if (u == ' ' || (u >= '\t' && u <= '\r')) {
      // A blank that stays is a single ' ' after a kept character.
      changes = changes || !started || pendingBlank || u != ' ';
      pendingBlank = started;
      continue;
    }
    changes = changes || (u >= 'A' && u <= 'Z');
    pendingBlank = false;
    started = true;
  }
  changes = changes || pendingBlank;
  if (!changes) return text;
  QString key;
  key.reserve(text.size());
  pendingBlank = false;
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (u == ' ' || (u >= '\t' && u <= '\r')) {
      pendingBlank = !key.isEmpty();
      continue;
    }
    if (pendingBlank) key += QLatin1Char(' ');
    pendingBlank = false;
    key += QChar(u >= 'A' && u <= 'Z' ? char16_t(u + ('a' - 'A')) : u);
  }
  return key;
}

void medicineSearchKeyUtf8(std::string_view text, std::string& key) {
  key.clear();
  // ASCII white space is tab to carriage return and the blank, and only A
  // to Z change case: the same key normalizeMedicineText and toLower give.
  bool pendingBlank = false;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80) {
      key = medicineSearchKey(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))).toStdString();
      return;
    }
    if (u == ' ' || (u >= '\t' && u <= '\r')) {
      pendingBlank = !key.empty();
      continue;
    }
    if (pendingBlank) key.push_back(' ');
    pendingBlank = false;
    key.push_back(u >= 'A' && u <= 'Z' ? static_cast<char>(u + ('a' - 'A')) : c);
  }
}

std::int64_t parseMoneyMinor(const QString& text, const QString& field, std::int64_t maxMinor) {
  static const QRegularExpression pattern(
      QRegularExpression::anchoredPattern(QStringLiteral("([0-9]+)(?:\\.([0-9]{1,2}))?")));
  const auto match = pattern.match(text);
  if (!match.hasMatch()) {
    throw MedicineValidationException(field,
                                      QStringLiteral("Enter a nonnegative amount with at most two decimal places."));
  }
  const QString tooLarge = QStringLiteral("Amount must not exceed %1 minor units.").arg(maxMinor);
  // Any number of whole digits may be typed; stop as soon as the value
  // passes the limit so the arithmetic never overflows.
  Int128 value = 0;
  for (const QChar digit : match.capturedView(1)) {
    value = value * 10 + (digit.unicode() - '0');
    if (value * 100 > maxMinor) throw MedicineValidationException(field, tooLarge);
  }
  const QString fraction = match.captured(2).leftJustified(2, QLatin1Char('0'));
  value = value * 100 + fraction.toInt();
  if (value > maxMinor) throw MedicineValidationException(field, tooLarge);
  return static_cast<std::int64_t>(value);
}

}  // namespace carvelo
