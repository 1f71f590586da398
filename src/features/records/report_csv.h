#pragma once

#include "features/records/record_rows.h"

#include <QByteArray>
#include <QFuture>
#include <QString>

#include <functional>
#include <vector>

namespace carvelo {

// "CARVELO-customerBalances.csv": the suggested name of a view's report.
QString reportFileName(RecordView view);

// Progress is told every this many rows, so it moves while a huge report is
// sized and written.
inline constexpr qsizetype kReportSliceRows = 8192;

// The report of the rows at `positions` as UTF-8 CSV: the view's column
// titles, then every row's cells. `progress` hears the share done (0-100).
QByteArray reportCsvBytes(const RecordRows& rows, const std::vector<qsizetype>& positions,
                          const std::function<void(int percent)>& progress = {},
                          qsizetype sliceRows = kReportSliceRows);

// The same on a worker thread; the future reports its progress from 0 to 100.
QFuture<QByteArray> encodeReportInBackground(RecordRowsPtr rows, std::vector<qsizetype> positions);

}  // namespace carvelo
