/*
 * Checks that a snapshot is fixed once made and that its successors reuse what was already worked
 * out. New snapshots come from create, copyWith or onDay, and each answers lookups through its
 * index. The reuse tests follow one order: ask the first snapshot for its lookups, reset the
 * shared writeWork() counter, make the next snapshot, then read indexVisited to see whether
 * records were walked again. The last tests cover the issued invoice number and the check on its
 * form.
 */
#include "core/records/dashboard_snapshot.h"
#include "core/records/shown_reference.h"

#include "core/support/write_work.h"

#include <gtest/gtest.h>

#include <type_traits>

using namespace carvelo;

namespace dashboard_snapshot_test {

MedicineBatch batch(const char* id) {
  MedicineBatch b;
  b.id = QString::fromLatin1(id);
  b.quantity = 1;
  return b;
}

// Gives each sale the same draft invoice and no issued number, so it stands for a sale still
// waiting for one.
Sale sale(const char* id) {
  Sale s;
  s.id = QString::fromLatin1(id);
  s.invoice = QStringLiteral("DRAFT-1");
  return s;
}

// Stored lists are reachable only through const references.
static_assert(std::is_same_v<decltype(std::declval<const DashboardSnapshot&>().sales()), const PersistentList<Sale>&>);
static_assert(std::is_same_v<decltype(std::declval<const DashboardSnapshot&>().ledger().commands()), const StringMap&>);

TEST(DashboardSnapshot, NeverSharesChangesWithTheCallersLists) {
  QList<MedicineBatch> batches{batch("b1")};
  QList<Sale> sales{sale("s1")};
  const SnapshotPtr snapshot =
      DashboardSnapshot::create({.referenceDate = DateTime::utc(2026, 12, 14), .batches = batches, .sales = sales});
  // Both edits come after create: one changes the length of a list, the other a record inside it,
  // and the snapshot must show neither.
  batches.append(batch("b2"));
  sales[0].customer = QStringLiteral("changed");
  EXPECT_EQ(snapshot->batches().size(), 1);
  EXPECT_EQ(snapshot->sales()[0].customer, "");
  EXPECT_TRUE(snapshot->medicines().isEmpty());
  EXPECT_TRUE(snapshot->ledger().commands().isEmpty());
}

TEST(DashboardSnapshot, CopyWithKeepsTheReferenceDateAndOtherParts) {
  const SnapshotPtr original = DashboardSnapshot::create(
      {.referenceDate = DateTime::utc(2026, 12, 14), .batches = {batch("b1")}, .suppliers = {{"s", "S"}}});
  const SnapshotPtr copy = original->copyWith({.sales = QList<Sale>{sale("s1")}});
  // A copy is a new object; the parts not named in the call come from the original, which itself
  // stays without sales.
  EXPECT_NE(copy, original);
  EXPECT_EQ(copy->referenceDate(), DateTime::utc(2026, 12, 14));
  EXPECT_EQ(copy->batches(), original->batches());
  EXPECT_EQ(copy->suppliers(), original->suppliers());
  EXPECT_EQ(copy->sales().size(), 1);
  EXPECT_TRUE(original->sales().isEmpty());
}

// The same records on another day (a page dated other than the loaded
// snapshot) keep the lookups over the history the first day built; only
// what counts up to the day is built again.
TEST(DashboardSnapshot, AnotherDayKeepsTheLookupsThatHoldOnEveryDay) {
  const SnapshotPtr original = DashboardSnapshot::create({.referenceDate = DateTime::utc(2026, 12, 14),
                                                          .batches = {batch("b1"), batch("b2")},
                                                          .sales = {sale("s1")},
                                                          .openingBalances = {{.batchId = "b1", .quantity = 4}}});
  const SnapshotIndex& before = original->index();
  // Asked for only to have them built on the first day. Otherwise the moved snapshot would have
  // nothing to take over, and the zero count below could not hold.
  before.stock();
  before.batchIds();
  before.saleIds();
  before.purchaseLedger();

  const SnapshotPtr moved = original->onDay(DateTime::utc(2026, 3, 1));
  EXPECT_EQ(moved->referenceDate(), DateTime::utc(2026, 3, 1));
  EXPECT_EQ(moved->batches(), original->batches());
  // The counter is shared by all snapshots, so the work done for the first day must be cleared
  // before the second is measured.
  writeWork() = {};
  const SnapshotIndex& after = moved->index();
  // The 4 is the quantity of the opening balance, not the 1 that the batch record itself carries.
  EXPECT_EQ(after.stock().value(QStringLiteral("b1"), 0), 4);
  // first() gives the position in the stored list, so b2, the second batch, is at 1.
  EXPECT_EQ(after.batchIds().first(QStringLiteral("b2")), 1);
  EXPECT_EQ(after.saleIds().first(QStringLiteral("s1")), 0);
  EXPECT_EQ(writeWork().indexVisited, 0u);
  after.purchaseLedger();
  EXPECT_GT(writeWork().indexVisited, 0u) << "what counts up to the day is the new day's";
}

// The serial is padded with zeros to six digits: serial 2 in this year gives INV-2026/27-000002.
// The provisional invoice is built from the id, which lets the tests look a sale up by it.
Sale issued(const char* id, std::int64_t serial) {
  Sale s = sale(id);
  s.invoice = QStringLiteral("PROVISIONAL-SALE-") + QString::fromLatin1(id);
  s.invoiceSerial = serial;
  s.fiscalYear = QStringLiteral("2026/27");
  s.invoiceNumber = QStringLiteral("INV-2026/27-%1").arg(serial, 6, 10, QLatin1Char('0'));
  return s;
}

// The places the service issued sales in, and the numbers screens name them
// by, are read once per loaded snapshot; a write carries them over, reading
// only the sales it changed.
TEST(DashboardSnapshot, AWriteCarriesTheSalesIssueOrderAndNumbersOver) {
  const SnapshotPtr loaded = DashboardSnapshot::create(
      {.referenceDate = DateTime::utc(2026, 12, 14), .sales = {issued("s1", 1), sale("local"), issued("s2", 2)}});
  const SnapshotIndex::IssueOrders& first = loaded->index().saleIssueOrders();
  EXPECT_EQ(shownSaleReference(loaded->index(), QStringLiteral("PROVISIONAL-SALE-s2")),
            QStringLiteral("INV-2026/27-000002"));
  EXPECT_EQ(first.size(), 2);
  // The place is the year the fiscal year starts in times a million, plus the serial: 2026 and 2
  // give 2026000002. Six-digit serials stay below a million, so one year's places cannot run into
  // the next.
  EXPECT_EQ(first.value(QStringLiteral("PROVISIONAL-SALE-s2"), 0), 2026'000'002);
  EXPECT_FALSE(first.contains(QStringLiteral("DRAFT-1")));

  // A waiting sale is issued its number, and a new one is taken in.
  PersistentList<Sale> sales = loaded->sales();
  // The sale at position 1 is the local one, which had neither a number nor a place until now.
  // Replacing it keeps the other positions as they were.
  Sale numbered = sales.at(1);
  numbered.invoice = QStringLiteral("PROVISIONAL-SALE-local");
  numbered.invoiceSerial = 3;
  numbered.fiscalYear = QStringLiteral("2026/27");
  numbered.invoiceNumber = QStringLiteral("INV-2026/27-000003");
  sales.replace(1, numbered);
  sales.append(issued("s4", 4));
  writeWork() = {};
  const SnapshotPtr written = loaded->copyWith({.sales = sales});
  const SnapshotIndex::IssueOrders& carried = written->index().saleIssueOrders();
  const SnapshotIndex& index = written->index();
  EXPECT_EQ(shownSaleReference(index, QStringLiteral("PROVISIONAL-SALE-local")), QStringLiteral("INV-2026/27-000003"));
  EXPECT_EQ(shownSaleReference(index, QStringLiteral("PROVISIONAL-SALE-s4")), QStringLiteral("INV-2026/27-000004"));
  // No sale bears this draft reference any more, and a reference without an issued number is shown
  // as it was given.
  EXPECT_EQ(shownSaleReference(index, QStringLiteral("DRAFT-1")), QStringLiteral("DRAFT-1"));
  // Zero means that neither the place map nor the shown numbers were made by reading the whole
  // history again.
  EXPECT_EQ(writeWork().indexVisited, 0u);
  // Two places are carried over, one is for the sale just numbered and one for the sale appended.
  EXPECT_EQ(carried.size(), 4);
  EXPECT_EQ(carried.value(QStringLiteral("PROVISIONAL-SALE-local"), 0), 2026'000'003);
  EXPECT_EQ(carried.value(QStringLiteral("PROVISIONAL-SALE-s4"), 0), 2026'000'004);
  EXPECT_EQ(first.size(), 2) << "the loaded snapshot keeps its own";
}

TEST(DashboardSnapshot, DisplayInvoicePrefersTheIssuedNumber) {
  Sale s = sale("s1");
  EXPECT_EQ(s.displayInvoice(), "DRAFT-1");
  s.invoiceNumber = QStringLiteral("INV-2026/27-000001");
  EXPECT_EQ(s.displayInvoice(), "INV-2026/27-000001");
}

TEST(DashboardSnapshot, ValidIssuedInvoiceNumber) {
  // The fields are Json rather than plain types so that wrong kinds, such as a null number or a
  // serial held as text, can be passed in.
  struct Case {
    Json number, serial, year;
    bool valid;
  };
  // The number must be INV-, the year, a dash and the serial in six digits, and must agree with
  // the other two values. The serial has to be a JSON integer from 1 to 999999, so 1.0 and the
  // text 1 fail. The year's second part is the last two digits of the following year: 2099/00
  // passes, 2026/28 does not.
  const Case cases[] = {
      {"INV-2026/27-000001", 1, "2026/27", true},
      {"INV-2026/27-000042", 42, "2026/27", true},
      {"INV-2099/00-999999", 999999, "2099/00", true},
      {"INV-2026/27-000000", 0, "2026/27", false},
      {"INV-2026/27-1000000", 1000000, "2026/27", false},
      {"INV-2026/28-000001", 1, "2026/28", false},
      {"INV-2026/27-1", 1, "2026/27", false},
      {"INV-2026/27-000001", "1", "2026/27", false},
      {"INV-2026/27-000001", 1.0, "2026/27", false},
      {nullptr, 1, "2026/27", false},
      {"INV-2026/27-000001", 1, nullptr, false},
      {"INV-2026/27-000002", 1, "2026/27", false},
      {"INV- 2026/27-000001", 1, " 2026/27", false},
      {"INV-2026-27-000001", 1, "2026-27", false},
      {"INV-2026/27-000001", -1, "2026/27", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(validIssuedInvoiceNumber(c.number, c.serial, c.year), c.valid)
        << c.number.dump() << " " << c.serial.dump() << " " << c.year.dump();
  }
}

}  // namespace dashboard_snapshot_test
