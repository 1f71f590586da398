/*
 * Reads ledger dates and timestamps strictly: a pattern fixes the text's shape before DateTime
 * interprets it. The day functions throw on bad input, while calendarDayOf and ledgerUtcTimestamp
 * return nothing.
 */
#include "ledger_wire/ledger_day.h"

#include "ledger_wire/calendar_date.h"

#include "core/records/calendar.h"
#include "core/support/errors.h"

#include <QRegularExpression>

namespace carvelo::wire {
namespace {}  // namespace

DateTime ledgerDay(const Json& value) {
  static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral(R"(\d{4}-\d{2}-\d{2})")));
  const QString text = value.is_string() ? fromStd(value.get<std::string>()) : QString();
  if (!value.is_string() || !pattern.match(text).hasMatch()) {
    throw FormatError(QStringLiteral("Expected canonical ledger calendar date."));
  }
  const auto day =
      DateTime::of(DateTimeKind::utc, text.left(4).toInt(), text.mid(5, 2).toInt(), text.mid(8, 2).toInt());
  // Writing the day back must reproduce the text. Were 2026-02-30 carried over to 2026-03-02, the
  // comparison would expose it.
  if (!day || day->year() < kFirstLedgerYear || day->year() > kLastLedgerYear || recordDate(*day) != text) {
    throw FormatError(QStringLiteral("Invalid ledger calendar date."));
  }
  return *day;
}

QString ledgerDayIso(const Json& value) { return ledgerDay(value).toIsoString(); }

std::optional<QString> calendarDayOf(const QString& isoText) {
  const auto parsed = DateTime::parseIso(isoText);
  if (!parsed) return std::nullopt;
  return recordDate(*parsed);
}

std::optional<DateTime> ledgerUtcTimestamp(const QString& text) {
  static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
      QStringLiteral(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(?:\.\d{1,6})?(?:Z|\+00:00))")));
  // Without this test, other forms that parseIso may accept, such as another offset, could get
  // through.
  if (!pattern.match(text).hasMatch()) return std::nullopt;
  return DateTime::parseIso(text);
}

}  // namespace carvelo::wire
