/*
 * Checks the list of confirmed sale lines offered for a return and the search over its text.
 * ReturnableLines::of keeps one list per snapshot and party kind, and scan reports matches as
 * places in that list, which are not the places in the snapshot's saleLines. The second test uses
 * the shared writeWork() counter and the list's address to show when a write keeps the list and
 * its text and when it makes them anew.
 */
#include "core/records/returnable_lines.h"

#include "core/records/dashboard_snapshot.h"
#include "core/support/write_work.h"

#include <gtest/gtest.h>

namespace carvelo {
namespace returnable_lines_test {

// The number is also the quantity, so it shows up twice in the search text, once in the reference
// and once in the amount.
SaleLine saleLine(int number, ConfirmationStatus status = ConfirmationStatus::confirmed) {
  SaleLine line;
  line.id = QStringLiteral("l%1").arg(number);
  line.reference = QStringLiteral("INV-%1").arg(number);
  line.medicineId = number % 2 ? QStringLiteral("m1") : QStringLiteral("gone");
  line.quantity = number;
  line.status = status;
  line.date = DateTime::utc(2026, 1, 1);
  return line;
}

// 300 sale lines, the 100th pending; odd lines name Amoxicillin, even ones
// a medicine no longer listed.
SnapshotPtr shop() {
  SnapshotData data;
  data.referenceDate = DateTime::utc(2026, 11, 10);
  Medicine amoxicillin;
  amoxicillin.id = QStringLiteral("m1");
  amoxicillin.name = QStringLiteral("Amoxicillin 500 mg");
  data.medicines.append(amoxicillin);
  // Counting starts at 1, so line n is stored at position n - 1.
  for (int i = 1; i <= 300; ++i) {
    data.saleLines.append(saleLine(i, i == 100 ? ConfirmationStatus::pending : ConfirmationStatus::confirmed));
  }
  Sale sale;
  sale.id = QStringLiteral("s1");
  sale.invoice = QStringLiteral("INV-1");
  sale.totalMinor = 1000;
  data.sales.append(sale);
  return DashboardSnapshot::create(std::move(data));
}

// The default limit is larger than the whole list, so a call without one returns every match.
QList<int> found(const DashboardSnapshot& snapshot, const QString& search, int limit = 1000) {
  QList<int> matches;
  ReturnableLines::of(snapshot, PartyKind::customer).scan(snapshot, search, 0, limit, matches);
  return matches;
}

TEST(ReturnableLines, ConfirmedLinesOfTheKindWithTheirPickerText) {
  const SnapshotPtr snapshot = shop();
  const ReturnableLines& lines = ReturnableLines::of(*snapshot, PartyKind::customer);
  EXPECT_EQ(&lines, &ReturnableLines::of(*snapshot, PartyKind::customer)) << "kept with the snapshot";
  EXPECT_EQ(lines.size(), 299) << "the pending line is left out";
  EXPECT_EQ(lines.position(99), 100);
  EXPECT_EQ(ReturnableLines::of(*snapshot, PartyKind::supplier).size(), 0);
  EXPECT_EQ(ReturnableLines::textOf(*snapshot, PartyKind::customer, snapshot->saleLines().at(2)),
            QStringLiteral("INV-3 \u00b7 Amoxicillin 500 mg \u00b7 3 originally"));
  EXPECT_EQ(ReturnableLines::textOf(*snapshot, PartyKind::customer, snapshot->saleLines().at(1)),
            QStringLiteral("INV-2 \u00b7 gone \u00b7 2 originally"))
      << "a medicine gone from the list is named by its id";

  EXPECT_EQ(found(*snapshot, QString(), 3), (QList<int>{0, 1, 2}));
  EXPECT_EQ(found(*snapshot, QStringLiteral("AMOXICILLIN 500 MG \u00b7 29 ")), (QList<int>{28}));
  // The space keeps INV-101 and its neighbours from matching.
  EXPECT_EQ(found(*snapshot, QStringLiteral("inv-10 ")), (QList<int>{9}));
  EXPECT_EQ(found(*snapshot, QStringLiteral("inv-100 ")), QList<int>()) << "INV-100 is pending";
}

TEST(ReturnableLines, SearchTextIsMadeOncePerSnapshotAndKeptAcrossWritesThatLeaveTheLines) {
  const SnapshotPtr before = shop();
  writeWork() = {};
  // An empty search takes every line, so the list can be shown before the search text exists.
  EXPECT_EQ(found(*before, QString(), 1).size(), 1);
  const std::uint64_t listed = writeWork().indexVisited;
  EXPECT_EQ(found(*before, QStringLiteral("amox"), 1).size(), 1);
  EXPECT_GT(writeWork().indexVisited, listed) << "the first search makes the text";

  writeWork() = {};
  found(*before, QStringLiteral("inv-2"));
  found(*before, QStringLiteral("inv-3"));
  EXPECT_EQ(writeWork().indexVisited, 0u) << "later searches reuse it";

  // A write that leaves the lines, the medicines and the sales' numbers (a
  // payment, a return) keeps the lines and their text.
  PersistentList<Sale> settled = before->sales();
  settled[0].paidMinor = 1000;
  const SnapshotPtr paid = before->copyWith({.sales = settled, .expenses = PersistentList<Expense>()});
  // The same address means that the list was passed on, not copied or made again.
  EXPECT_EQ(&ReturnableLines::of(*paid, PartyKind::customer), &ReturnableLines::of(*before, PartyKind::customer));
  EXPECT_EQ(writeWork().indexVisited, 0u);

  // A number issued to a sale names its lines anew.
  PersistentList<Sale> issued = before->sales();
  // The first sale line has the reference INV-1, this sale's invoice, so its text must now show
  // the issued number.
  issued[0].invoiceNumber = QStringLiteral("INV-2026/27-000001");
  EXPECT_NE(&ReturnableLines::of(*before->copyWith({.sales = issued}), PartyKind::customer),
            &ReturnableLines::of(*before, PartyKind::customer));
  writeWork() = {};

  // A new line makes them anew, with it.
  PersistentList<SaleLine> more = before->saleLines();
  more.append(saleLine(301));
  const SnapshotPtr sold = before->copyWith({.saleLines = more});
  // 299 confirmed lines come before it, so the new one is at place 299, although it is stored at
  // position 300.
  EXPECT_EQ(found(*sold, QStringLiteral("inv-301")), (QList<int>{299}));
  EXPECT_GT(writeWork().indexVisited, 0u);
}

}  // namespace returnable_lines_test
}  // namespace carvelo
