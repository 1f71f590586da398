/*
 * Turns chosen rows of a record view into one CSV byte array, in two passes over the same
 * positions. The first encodes each distinct text once and adds up the exact size; the second
 * copies those encoded bytes into one buffer of that size. The background variant runs the same
 * encoder on a worker and passes its percentages to the future.
 */
#include "features/records/report_csv.h"

#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cstdint>

namespace carvelo {

QString reportFileName(RecordView view) { return QStringLiteral("CARVELO-") + toName(view) + QStringLiteral(".csv"); }

QByteArray reportCsvBytes(const RecordRows& rows, const std::vector<qsizetype>& positions,
                          const std::function<void(int percent)>& progress, qsizetype sliceRows) {
  const RecordTable& table = rows.records().table();
  const qsizetype total = static_cast<qsizetype>(positions.size());
  const qsizetype slice = std::max<qsizetype>(1, sliceRows);
  // Half the work is sizing, half writing; both report as they go.
  int reported = -1;
  // `done` runs to twice `total` over both passes: with 200 rows, 100 sized gives 25 and 100
  // written gives 75. Repeated percentages are dropped.
  const auto advance = [&](qsizetype done) {
    const int percent = total == 0 ? 100 : static_cast<int>(done * 50 / total);
    if (progress && percent != reported) progress(reported = percent);
  };

  // Rows share most of their texts: each one is made a field once, and the
  // rows only copy the bytes of theirs.
  QByteArray fields;
  // -1 marks a text not encoded yet. Offsets are kept, not pointers, because `fields` may move as
  // it grows.
  std::vector<qsizetype> fieldStart(static_cast<std::size_t>(table.textCount()), -1);
  std::vector<qsizetype> fieldSize(static_cast<std::size_t>(table.textCount()), 0);
  const QByteArray titles = encodeReportCsv({rows.records().columns()}).toUtf8();
  qsizetype size = titles.size();
  for (qsizetype next = 0; next < total; ++next) {
    // CR LF before the row plus the commas between cells: 5 columns take 6 bytes. This must match
    // what the second pass writes, or it overruns the buffer.
    size += 2 + table.columns() - 1;
    for (const std::uint32_t text : table.cells(positions[static_cast<std::size_t>(next)])) {
      if (fieldStart[text] < 0) {
        const QByteArray field = encodeReportCsvField(table.text(text)).toUtf8();
        fieldStart[text] = fields.size();
        fieldSize[text] = field.size();
        fields.append(field);
      }
      size += fieldSize[text];
    }
    if ((next + 1) % slice == 0) advance(next + 1);
  }
  advance(total);

  // The whole report in one allocation, written once.
  QByteArray bytes(size, Qt::Uninitialized);
  char* out = std::copy(titles.cbegin(), titles.cend(), bytes.data());
  const char* field = fields.constData();
  for (qsizetype next = 0; next < total; ++next) {
    *out++ = '\r';
    *out++ = '\n';
    bool first = true;
    for (const std::uint32_t text : table.cells(positions[static_cast<std::size_t>(next)])) {
      if (!first) *out++ = ',';
      first = false;
      out = std::copy_n(field + fieldStart[text], fieldSize[text], out);
    }
    if ((next + 1) % slice == 0) advance(total + next + 1);
  }
  Q_ASSERT(out == bytes.data() + size);
  // The loop skips a last partial slice: 10000 rows in slices of 8192 stop at 90.
  if (progress && reported != 100) progress(100);
  return bytes;
}

QFuture<QByteArray> encodeReportInBackground(RecordRowsPtr rows, std::vector<qsizetype> positions) {
  return QtConcurrent::run([rows = std::move(rows), positions = std::move(positions)](QPromise<QByteArray>& promise) {
    promise.setProgressRange(0, 100);
    promise.addResult(reportCsvBytes(*rows, positions, [&promise](int percent) { promise.setProgressValue(percent); }));
  });
}

}  // namespace carvelo
