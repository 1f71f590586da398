#include "features/records/report_csv.h"

#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace carvelo {

QString reportFileName(RecordView view) { return QStringLiteral("CARVELO-") + toName(view) + QStringLiteral(".csv"); }

QByteArray reportCsvBytes(const RecordRows& rows, const std::vector<qsizetype>& positions,
                          const std::function<void(int percent)>& progress, qsizetype sliceRows) {
  const qsizetype total = static_cast<qsizetype>(positions.size());
  QByteArray bytes;
  QList<QStringList> slice{rows.records().columns()};
  qsizetype next = 0;
  int reported = -1;
  for (;;) {
    const qsizetype end = std::min(total, next + std::max<qsizetype>(1, sliceRows));
    slice.reserve(slice.size() + (end - next));
    for (; next < end; ++next) slice.append(rows.records().cells(positions[static_cast<std::size_t>(next)]));
    // encodeReportCsv joins rows with CR LF, so joining slices the same way
    // gives the text of the whole table.
    if (!bytes.isEmpty() && !slice.isEmpty()) bytes.append("\r\n");
    bytes.append(encodeReportCsv(slice).toUtf8());
    slice.clear();
    const int percent = total == 0 ? 100 : static_cast<int>(next * 100 / total);
    if (progress && percent != reported) progress(reported = percent);
    if (next >= total) return bytes;
  }
}

QFuture<QByteArray> encodeReportInBackground(RecordRowsPtr rows, std::vector<qsizetype> positions) {
  return QtConcurrent::run([rows = std::move(rows), positions = std::move(positions)](QPromise<QByteArray>& promise) {
    promise.setProgressRange(0, 100);
    promise.addResult(reportCsvBytes(*rows, positions, [&promise](int percent) { promise.setProgressValue(percent); }));
  });
}

}  // namespace carvelo
