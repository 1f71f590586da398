/*
 * Pins the text that encodeReportCsv produces: each cell is quoted, inner quotes are doubled, and
 * a cell that a spreadsheet could read as a formula gets a leading apostrophe.
 */
#include <gtest/gtest.h>

#include "core/queries/desktop_records.h"

using namespace carvelo;

TEST(ReportCsv, QuotesEveryFieldAndGuardsFormulas) {
  // The formula check looks past leading blanks, including U+00A0 and U+3000, but the apostrophe
  // goes before them and the blanks stay. A leading tab or carriage return is enough by itself,
  // while "a=b" and a cell of blanks stay as they are.
  const struct {
    QString cell;
    QString field;
  } cases[] = {
      {QStringLiteral("plain"), QStringLiteral("\"plain\"")},
      {QString(), QStringLiteral("\"\"")},
      {QStringLiteral("-12"), QStringLiteral("\"'-12\"")},
      {QStringLiteral("+3"), QStringLiteral("\"'+3\"")},
      {QStringLiteral("@cmd"), QStringLiteral("\"'@cmd\"")},
      {QStringLiteral(" =SUM(A1)"), QStringLiteral("\"' =SUM(A1)\"")},
      {QStringLiteral("\u00A0\u3000=1"), QStringLiteral("\"'\u00A0\u3000=1\"")},
      {QStringLiteral("\tvalue"), QStringLiteral("\"'\tvalue\"")},
      {QStringLiteral("\rvalue"), QStringLiteral("\"'\rvalue\"")},
      {QStringLiteral("   "), QStringLiteral("\"   \"")},
      {QStringLiteral("a=b"), QStringLiteral("\"a=b\"")},
      {QStringLiteral("-NPR 2.50"), QStringLiteral("\"'-NPR 2.50\"")},
      {QStringLiteral("say \"hi\""), QStringLiteral("\"say \"\"hi\"\"\"")},
      {QStringLiteral("=\"x\""), QStringLiteral("\"'=\"\"x\"\"\"")},
      {QStringLiteral("a,b\r\nc"), QStringLiteral("\"a,b\r\nc\"")},
      {QStringLiteral("\"\""), QStringLiteral("\"\"\"\"\"\"")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encodeReportCsv({{c.cell}}), c.field) << c.cell.toStdString();
  }
}

TEST(ReportCsv, JoinsFieldsWithCommasAndRowsWithCrLf) {
  // CRLF separates rows and does not end them. The break at the end comes from the third row,
  // which is empty.
  EXPECT_EQ(encodeReportCsv({{QStringLiteral("Date"), QStringLiteral("Cash paid")},
                             {QStringLiteral("2026-08-06"), QStringLiteral("NPR 1,000.00")},
                             {}}),
            QStringLiteral("\"Date\",\"Cash paid\"\r\n\"2026-08-06\",\"NPR 1,000.00\"\r\n"));
  // An empty cell still gives a pair of quotes, so the column count of the row is kept.
  EXPECT_EQ(encodeReportCsv({{QStringLiteral("a")}, {QStringLiteral("b"), QString()}}),
            QStringLiteral("\"a\"\r\n\"b\",\"\""));
  EXPECT_EQ(encodeReportCsv({}), QString());
}
