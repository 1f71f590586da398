/*
 * Checks that a report encoded slice by slice, directly or in the background, has the same bytes
 * as the whole table encoded in one go. The reference text comes from a helper that puts the
 * column titles and the chosen rows into one table. Other checks cover UTF-8 output, progress and
 * the file name.
 */
#include "features/records/report_csv.h"

#include "features/records/records_test_support.h"

#include <gtest/gtest.h>

namespace carvelo {
namespace report_csv_test {

QByteArray wholeTable(const RecordRows& rows, const std::vector<qsizetype>& positions) {
  QList<QStringList> table{rows.records().columns()};
  for (const qsizetype position : positions) table.append(rows.at(position).cells);
  return encodeReportCsv(table).toUtf8();
}

TEST(ReportCsv, SlicesJoinIntoTheTextOfTheWholeTable) {
  const RecordRows rows({.snapshot = testing::recordsSnapshot(40), .view = RecordView::sales});
  // Of sales 1 to 40 the 20 odd ones belong to Asha; the extra sale 900 is even and falls out.
  const std::vector<qsizetype> everyOther = rows.matching({.search = RecordSearch(QStringLiteral("asha"))});
  ASSERT_EQ(everyOther.size(), 20u);
  // Slices of 7 cut 20 rows into 7, 7 and 6, 20 fits exactly, and 1000 is larger than the table,
  // so uneven, exact and oversized cuts are covered.
  for (const qsizetype slice : {1, 2, 7, 20, 1000}) {
    std::vector<int> progress;
    EXPECT_EQ(reportCsvBytes(
                  rows, everyOther, [&](int percent) { progress.push_back(percent); }, slice),
              wholeTable(rows, everyOther))
        << slice;
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  }
  EXPECT_EQ(reportCsvBytes(rows, {}), wholeTable(rows, {})) << "the titles alone";
}

TEST(ReportCsv, NonAsciiTextIsUtf8WithoutAByteOrderMark) {
  SnapshotPtr shop = testing::recordsSnapshot(1);
  SnapshotData data;
  data.referenceDate = shop->referenceDate();
  Sale sale = testing::recordsSale(1, DateTime::utc(2026, 8, 1));
  // The leading equals sign would make a spreadsheet read the name as a formula, so the output is
  // expected to put an apostrophe before it.
  sale.customer = QStringLiteral("=Ram \u0936\u094d\u092f\u093e\u092e");
  data.sales = {sale};
  const RecordRows rows({.snapshot = DashboardSnapshot::create(std::move(data)), .view = RecordView::sales});
  const QByteArray bytes = reportCsvBytes(rows, rows.matching({}));
  // Starting with the quote itself shows that no byte order mark comes first.
  EXPECT_TRUE(bytes.startsWith("\"Date\",\"Invoice / credit\""));
  EXPECT_TRUE(bytes.contains(QStringLiteral("\"'=Ram \u0936\u094d\u092f\u093e\u092e\"").toUtf8()));
}

TEST(ReportCsv, TheBackgroundJobReportsProgressAndTheSameBytes) {
  auto rows = std::make_shared<const RecordRows>(
      RecordRowsKey{.snapshot = testing::recordsSnapshot(30), .view = RecordView::sales});
  const std::vector<qsizetype> all = rows->matching({});
  QFuture<QByteArray> job = encodeReportInBackground(rows, all);
  job.waitForFinished();
  EXPECT_EQ(job.result(), wholeTable(*rows, all));
  EXPECT_EQ(job.progressValue(), 100);
  EXPECT_EQ(reportFileName(RecordView::customerBalances), QStringLiteral("CARVELO-customerBalances.csv"));
}

}  // namespace report_csv_test
}  // namespace carvelo
