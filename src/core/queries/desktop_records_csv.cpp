#include "core/queries/desktop_records.h"

#include <algorithm>
#include <vector>

#include "core/queries/record_cell_text.h"

namespace carvelo {
namespace {

// A spreadsheet reads a field starting with these as a formula or command.
bool needsFormulaGuard(const QString& cell) {
  if (cell.isEmpty()) return false;
  const QChar first = cell.front();
  if (first == QLatin1Char('\t') || first == QLatin1Char('\r')) return true;
  for (const QChar c : cell) {
    if (isBlank(c)) continue;
    return c == QLatin1Char('=') || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('@');
  }
  return false;
}

// Writes one field at `out` and returns the position after it; the caller
// sized the text with csvFieldSize.
QChar* writeCsvField(QChar* out, const QString& cell, bool guarded) {
  *out++ = QLatin1Char('"');
  if (guarded) *out++ = QLatin1Char('\'');
  const QChar* from = cell.constData();
  const QChar* const end = from + cell.size();
  for (;;) {
    const QChar* quote = std::find(from, end, QLatin1Char('"'));
    std::copy(from, quote, out);
    out += quote - from;
    if (quote == end) break;
    *out++ = QLatin1Char('"');
    *out++ = QLatin1Char('"');
    from = quote + 1;
  }
  *out++ = QLatin1Char('"');
  return out;
}

qsizetype csvFieldSize(const QString& cell, bool guarded) {
  return cell.size() + cell.count(QLatin1Char('"')) + (guarded ? 3 : 2);
}

}  // namespace

QString encodeReportCsv(const QList<QStringList>& rows) {
  // Two passes: the exact length first, so a large report is written into
  // one allocation.
  qsizetype size = 0;
  std::vector<bool> guarded;
  for (qsizetype r = 0; r < rows.size(); ++r) {
    const QStringList& row = rows.at(r);
    if (r > 0) size += 2;
    if (!row.isEmpty()) size += row.size() - 1;
    for (const QString& cell : row) {
      guarded.push_back(needsFormulaGuard(cell));
      size += csvFieldSize(cell, guarded.back());
    }
  }
  QString text(size, Qt::Uninitialized);
  QChar* out = text.data();
  std::size_t field = 0;
  for (qsizetype r = 0; r < rows.size(); ++r) {
    if (r > 0) {
      *out++ = QLatin1Char('\r');
      *out++ = QLatin1Char('\n');
    }
    const QStringList& row = rows.at(r);
    for (qsizetype c = 0; c < row.size(); ++c) {
      if (c > 0) *out++ = QLatin1Char(',');
      out = writeCsvField(out, row.at(c), guarded[field++]);
    }
  }
  Q_ASSERT(out == text.data() + size);
  return text;
}

QString encodeReportCsvField(const QString& cell) {
  const bool guarded = needsFormulaGuard(cell);
  QString field(csvFieldSize(cell, guarded), Qt::Uninitialized);
  writeCsvField(field.data(), cell, guarded);
  return field;
}

}  // namespace carvelo
