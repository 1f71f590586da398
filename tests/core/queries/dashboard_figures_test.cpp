/*
 * Feeds small hand-made snapshots to DashboardFigures and checks what the dashboard shows: recent
 * sales, today's totals, stock counts and the daily, monthly and yearly series. The builders fill
 * records with just the fields a test needs, and figures() wraps them in a snapshot with a common
 * reference date. That date decides nearly everything: records dated after its calendar day are
 * left out, while those at any hour of the day itself count. Amounts are whole minor units, so the
 * expected sums are written as plain integer arithmetic.
 */
#include "core/queries/dashboard_figures.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>

namespace carvelo {
// Must live in the namespace of FinancialPoint, because GoogleTest finds PrintTo by
// argument-dependent lookup. It shapes failure messages and has no effect on comparisons.
void PrintTo(const FinancialPoint& p, std::ostream* os) {
  *os << "{" << p.label.toStdString() << ", " << p.salesMinor << ", " << p.incomeMinor << "}";
}
}  // namespace carvelo

using namespace carvelo;

namespace dashboard_figures_test {

// Reference date: the evening of 10 November 2026 (wall clock).
const DateTime kReference = DateTime::wallClock(2026, 11, 10, 18, 30);
const DateTime kToday = DateTime::utc(2026, 11, 10, 9);
// The last microsecond of the reference day, hours after kReference itself. Records with this date
// still have to count as today's, which shows that days are compared and not instants.
const DateTime kTodayLate = DateTime::wallClock(2026, 11, 10, 23, 59, 59, 999999);
const DateTime kYesterday = DateTime::utc(2026, 11, 9, 12);
// Midnight is the first instant outside the reference day, the tightest case for leaving a record
// out.
const DateTime kTomorrow = DateTime::utc(2026, 11, 11);

// Sets no serial, fiscal year or issued number, so the result stands for a sale the service has
// not numbered.
Sale sale(const QString& id, DateTime date, std::int64_t total = 0) {
  Sale s;
  s.id = id;
  s.invoice = QStringLiteral("INV-") + id;
  s.date = date;
  s.totalMinor = total;
  return s;
}

// The amount and the cash part are separate: the amount lowers sales or purchases, the cash part
// moves income. The id is the same for every return, so no test here may tell returns apart by it.
LedgerReturn ledgerReturn(PartyKind kind, DateTime date, std::int64_t amount, std::int64_t cash) {
  LedgerReturn r;
  r.id = QStringLiteral("r");
  r.kind = kind;
  r.date = date;
  r.amountMinor = amount;
  r.cashMinor = cash;
  r.quantity = 1;
  return r;
}

// The batch number repeats the id. With the default threshold of 0 a batch that holds stock is not
// low, so tests of low stock pass their own threshold.
MedicineBatch batch(const QString& id, const QString& name, DateTime expiresAt, std::int64_t quantity,
                    std::int64_t threshold = 0) {
  MedicineBatch b;
  b.id = id;
  b.medicineName = name;
  b.batchNumber = id;
  b.manufacturedAt = DateTime::utc(2025, 1, 1);
  b.expiresAt = expiresAt;
  b.quantity = quantity;
  b.lowStockThreshold = threshold;
  return b;
}

QStringList ids(const QList<Sale>& sales) {
  QStringList out;
  for (const Sale& s : sales) out << s.id;
  return out;
}

QStringList ids(const QList<MedicineBatch>& batches) {
  QStringList out;
  for (const MedicineBatch& b : batches) out << b.id;
  return out;
}

DashboardFigures figures(SnapshotData data) {
  // Fills in the common reference date just where the test left it default, so a test can still
  // set its own, such as 30 November.
  if (data.referenceDate == DateTime()) data.referenceDate = kReference;
  return DashboardFigures(DashboardSnapshot::create(std::move(data)));
}

TEST(DashboardFigures, FinancialPeriodNames) {
  EXPECT_EQ(toString(FinancialPeriod::daily), "FinancialPeriod.daily");
  EXPECT_EQ(toString(FinancialPeriod::yearly), "FinancialPeriod.yearly");
  for (FinancialPeriod p : {FinancialPeriod::daily, FinancialPeriod::monthly, FinancialPeriod::yearly}) {
    // Each name must survive the round trip through toName and back, since the parser gives
    // nullopt for a name it does not know.
    EXPECT_EQ(financialPeriodFromName(toName(p)), p);
  }
  // No weekly period exists here, and matching is case-sensitive, so "Daily" fails as well.
  EXPECT_EQ(financialPeriodFromName(u"weekly"), std::nullopt);
  EXPECT_EQ(financialPeriodFromName(u"Daily"), std::nullopt);
}

TEST(DashboardFigures, IsEmptyLooksAtTheTenRecordListsOnly) {
  EXPECT_TRUE(figures({}).isEmpty());
  // Suppliers, and below a party in the ledger, leave the dashboard empty: they are not among the
  // lists that isEmpty reads.
  EXPECT_TRUE(figures({.suppliers = {{"s1", "Supplier"}}}).isEmpty());
  Party party;
  party.id = QStringLiteral("p1");
  party.name = QStringLiteral("Ram");
  EXPECT_TRUE(figures({.ledger = BusinessLedger(LedgerData{.parties = {party}})}).isEmpty());

  // Each snapshot fills exactly one of the ten lists. A list that isEmpty forgot would therefore
  // fail alone, and the index in the message tells which.
  const SnapshotData filled[] = {
      {.batches = {batch("b", "A", kTomorrow, 1)}},
      {.sales = {sale("s", kToday)}},
      {.receipts = {CashReceipt{kToday, 1, "s"}}},
      {.purchases = {Purchase{kToday, 1, "p", "P"}}},
      {.expenses = {Expense{kToday, 1}}},
      {.medicines = {Medicine{.id = "m", .name = "A"}}},
      {.saleLines = {SaleLine{}}},
      {.purchaseLines = {PurchaseLine{}}},
      {.stockMovements = {StockMovement{}}},
      {.openingBalances = {OpeningBalance{}}},
  };
  for (std::size_t i = 0; i < std::size(filled); ++i) {
    EXPECT_FALSE(figures(filled[i]).isEmpty()) << "list " << i;
  }
}

TEST(DashboardFigures, RecentSalesNewestFirstUpToTheReferenceDay) {
  // Seven sales go in. "future" falls after the reference day, which leaves six, and the limit of
  // five then drops "old". "a" and "b" share 09:00 and are given in reverse, so the id has to
  // decide between them.
  const auto f = figures({.sales = {
                              sale("old", DateTime::utc(2026, 1, 1)),
                              sale("future", kTomorrow),
                              sale("b", kToday),
                              sale("late", kTodayLate),
                              sale("a", kToday),
                              sale("y1", kYesterday),
                              sale("y2", DateTime::utc(2026, 11, 9, 8)),
                          }});
  // Equal date-times by id; the sixth is dropped; tomorrow's never shows.
  EXPECT_EQ(ids(f.recentSales()), (QStringList{"late", "a", "b", "y1", "y2"}));
  // With fewer sales than the limit the list is just shorter.
  EXPECT_EQ(ids(figures({.sales = {sale("only", kYesterday)}}).recentSales()), QStringList{"only"});
}

TEST(DashboardFigures, RecentSalesTiesCompareIdsByCodeUnits) {
  // U+FF01 sorts after a surrogate pair by code units, before it by code points.
  const QString wide = QStringLiteral("\uFF01");
  // U+1F600 is stored as D83D DE00. Its first unit D83D is below FF01, so it sorts first, although
  // its code point 1F600 is the larger.
  const QString astral = QString::fromUtf16(u"\U0001F600");
  const auto f = figures({.sales = {sale(wide, kToday), sale(astral, kToday)}});
  EXPECT_EQ(ids(f.recentSales()), (QStringList{astral, wide}));
}

// A sale the service accepted: dated midnight of its day, numbered in the
// order the service issued it.
Sale issuedSale(const QString& id, std::int64_t serial, const QString& fiscalYear = QStringLiteral("2026/27")) {
  // Midnight for every issued sale makes their dates tie, so the serial is what orders them.
  Sale s = sale(id, DateTime::utc(2026, 11, 10));
  s.invoiceSerial = serial;
  s.fiscalYear = fiscalYear;
  // Pads the serial to six decimal digits: 3 in 2026/27 becomes INV-2026/27-000003.
  s.invoiceNumber = QStringLiteral("INV-%1-%2").arg(fiscalYear).arg(serial, 6, 10, QLatin1Char('0'));
  return s;
}

// Date-time decides first. On a tie, sales without a serial lead by id, then the higher fiscal
// year and the higher serial. The last check sets inJournalOrder, where a tie is settled by list
// position alone: e, a, z, d reads back as d, z, a, e, although by serial e would precede d.
TEST(DashboardFigures, RecentSalesOfOneTimeListTheServicesIssueOrderNewestFirst) {
  const struct {
    const char* name;
    QList<Sale> sales;
    QStringList expected;
  } cases[] = {
      // Demo and local sales are never numbered by the service: by id.
      {"local", {sale("c", kToday), sale("a", kToday), sale("b", kToday)}, {"a", "b", "c"}},
      {"issued",
       {issuedSale("e", 3), issuedSale("a", 1), issuedSale("d", 2), issuedSale("b", 5), issuedSale("c", 4)},
       {"b", "c", "e", "d", "a"}},
      // Sales still waiting on the service come first, by id.
      {"waiting",
       {issuedSale("a", 2), sale("z", DateTime::utc(2026, 11, 10)), issuedSale("b", 1),
        sale("y", DateTime::utc(2026, 11, 10))},
       {"y", "z", "a", "b"}},
      // Serials start again in a new fiscal year.
      {"fiscal years", {issuedSale("a", 1, QStringLiteral("2027/28")), issuedSale("b", 900)}, {"a", "b"}},
      // A later time still comes first, whatever the serials.
      {"times",
       {issuedSale("a", 7),
        [] {
          // An hour later than "a" but with serial 2 against 7, so the sale leads through its time
          // alone.
          Sale later = issuedSale("b", 2);
          later.date = DateTime::utc(2026, 11, 10, 1);
          return later;
        }()},
       {"b", "a"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ids(figures({.sales = PersistentList<Sale>(c.sales)}).recentSales()), c.expected) << c.name;
  }
  // A signed-in replica holds its sales as the journal brought them: the later in the list is the newer, a sale
  // still waiting on the service among them.
  EXPECT_EQ(ids(figures({.sales = {issuedSale("e", 3), issuedSale("a", 1), sale("z", DateTime::utc(2026, 11, 10)),
                                   issuedSale("d", 2)},
                         .inJournalOrder = true})
                    .recentSales()),
            (QStringList{"d", "z", "a", "e"}));
}

TEST(DashboardFigures, TodaysFiguresCountOnlyTheReferenceDay) {
  // Today's returns have both a value and a cash part, with different numbers, so using the wrong
  // one of the two changes a total below. The returns of yesterday and tomorrow must not show up
  // at all.
  const BusinessLedger ledger(LedgerData{
      .returns = {ledgerReturn(PartyKind::customer, kToday, 300, 100),
                  ledgerReturn(PartyKind::supplier, kTodayLate, 500, 200),
                  ledgerReturn(PartyKind::customer, kYesterday, 7, 7),
                  ledgerReturn(PartyKind::supplier, kTomorrow, 9, 9)},
      .reversals = {ExpenseReversal{"x1", "wrong", 0, 400, kToday}, ExpenseReversal{"x2", "late", 1, 50, kTomorrow}},
  });
  const auto f = figures({
      .sales = {sale("s1", kYesterday, 10000), sale("s2", kToday, 2000), sale("s3", kTodayLate, 1000),
                sale("s4", kTomorrow, 99999)},
      .receipts = {CashReceipt{kToday, 1500, "s2"}, CashReceipt{kYesterday, 10000, "s1"},
                   CashReceipt{kTomorrow, 888, "s4"}},
      .purchases = {Purchase{kToday, 5000, "p1", "P1"}, Purchase{kTomorrow, 70, "p2", "P2"}},
      .expenses = {Expense{kYesterday, 400}, Expense{kToday, 100}, Expense{kTomorrow, 50}},
      .ledger = ledger,
  });
  // 2000 + 1000 sold today less the customer return of 300 makes 2700. Purchases work alike with
  // the supplier return: 5000 - 500 = 4500.
  EXPECT_EQ(f.todaySalesMinor(), 3000 - 300);
  EXPECT_EQ(f.todayPurchasesMinor(), 5000 - 500);
  // Income is cash: 1500 received, plus 200 back from a supplier, less 100 refunded to a customer,
  // so 1600.
  EXPECT_EQ(f.todayIncomeMinor(), 1500 + 200 - 100);
  // The reversal of yesterday's expense lowers today, here below zero.
  EXPECT_EQ(f.todayExpensesMinor(), 100 - 400);

  // Without records the totals are zero.
  const auto empty = figures({});
  EXPECT_EQ(empty.todaySalesMinor(), 0);
  EXPECT_EQ(empty.todayIncomeMinor(), 0);
}

TEST(DashboardFigures, SumsSaturateInsteadOfWrapping) {
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  // The returns have amount 0 and a cash part of max: they leave sales alone and pull income down
  // twice.
  const auto f =
      figures({.sales = {sale("a", kToday, max), sale("b", kToday, max)},
               .ledger = BusinessLedger(LedgerData{.returns = {ledgerReturn(PartyKind::customer, kToday, 0, max),
                                                               ledgerReturn(PartyKind::customer, kToday, 0, max)}})});
  EXPECT_EQ(f.todaySalesMinor(), max);
  // One refund brings income to -max, which still fits; the second would pass the lower limit, so
  // the result stops at min, one below -max.
  EXPECT_EQ(f.todayIncomeMinor(), std::numeric_limits<std::int64_t>::min());
  // The series has to saturate in the same way as the single figure.
  EXPECT_EQ(f.financialSeries(FinancialPeriod::daily).last().salesMinor, max);
}

TEST(DashboardFigures, StockFiguresUseTheBatchesAvailableOnTheReferenceDay) {
  // The batches surround the limits: "b-today" expires on the reference day and is still usable,
  // "b-expired" ended the day before, two expire on the last day of the three-month window, 10
  // February, and "b-late" one day after it.
  const auto f = figures({.batches =
                              {
                                  batch("b-late", "Cetamol", DateTime::utc(2027, 2, 11), 40, 50),
                                  batch("b-today", "Amoxil", DateTime::utc(2026, 11, 10, 0), 3, 5),
                                  batch("b-empty", "Zinc", DateTime::utc(2026, 12, 1), 0, 5),
                                  batch("b-expired", "Expired", DateTime::utc(2026, 11, 9, 23), 8, 10),
                                  batch("b-limit", "Amoxil", DateTime::wallClock(2027, 2, 10, 22), 6, 6),
                                  batch("a-limit", "Cetamol", DateTime::utc(2027, 2, 10), 100, 5),
                              },
                          .medicines = {Medicine{.id = "m9", .name = "Catalogue only"}}});
  EXPECT_EQ(f.availableStock(), 40 + 3 + 6 + 100);
  // "b-limit" expires at 22:00 on the last day and still counts, as the limit is a calendar day.
  // "a-limit" expires at midnight of that day and so comes first.
  EXPECT_EQ(ids(f.expiringBatches()), (QStringList{"b-today", "a-limit", "b-limit"}));
  // b-late (40 <= 50), b-today (3 <= 5), b-limit (6 <= 6); empty and expired never count.
  EXPECT_EQ(f.lowStockCount(), 3);
  // Distinct batch names of any stock; the catalogue is not counted.
  EXPECT_EQ(f.totalMedicines(), 4);
}

TEST(DashboardFigures, NearExpiryLimitIsClampedToTheMonth) {
  // Three months after 30 November would be 30 February, which becomes 28 February. Rolling over
  // to 2 March instead would wrongly let in "out", which expires on 1 March.
  const auto f = figures(
      {.referenceDate = DateTime::utc(2026, 11, 30),
       .batches = {batch("in", "A", DateTime::utc(2027, 2, 28), 1), batch("out", "A", DateTime::utc(2027, 3, 1), 1)}});
  EXPECT_EQ(ids(f.expiringBatches()), QStringList{"in"});
}

TEST(DashboardFigures, SeriesLabelsEndWithTheReferenceBucket) {
  // An empty snapshot still gives every bucket, with zeros, so a chart keeps its full width: 7
  // days, 12 months or 5 years.
  const auto f = figures({});
  struct Case {
    FinancialPeriod period;
    QStringList labels;
  };
  const Case cases[] = {
      {FinancialPeriod::daily, {"4 Nov", "5 Nov", "6 Nov", "7 Nov", "8 Nov", "9 Nov", "10 Nov"}},
      {FinancialPeriod::monthly,
       {"Dec 2025", "Jan 2026", "Feb 2026", "Mar 2026", "Apr 2026", "May 2026", "Jun 2026", "Jul 2026", "Aug 2026",
        "Sep 2026", "Oct 2026", "Nov 2026"}},
      {FinancialPeriod::yearly, {"2022", "2023", "2024", "2025", "2026"}},
  };
  for (const Case& c : cases) {
    QStringList labels;
    for (const FinancialPoint& p : f.financialSeries(c.period)) {
      labels << p.label;
      EXPECT_EQ(p.salesMinor, 0);
      EXPECT_EQ(p.incomeMinor, 0);
    }
    EXPECT_EQ(labels, c.labels) << toString(c.period).toStdString();
  }
  // A daily series crossing a year and a month boundary.
  const auto early = figures({.referenceDate = DateTime::utc(2027, 1, 2)});
  // Seven days ending on 2 January start on 27 December. Daily labels have no year, so the
  // crossing shows in the day and month alone.
  const auto daily = early.financialSeries(FinancialPeriod::daily);
  EXPECT_EQ(daily.first().label, "27 Dec");
  EXPECT_EQ(daily.last().label, "2 Jan");
}

TEST(DashboardFigures, SeriesSumsSalesAndIncomePerBucket) {
  const BusinessLedger ledger(LedgerData{
      .returns = {ledgerReturn(PartyKind::customer, kToday, 300, 100),
                  ledgerReturn(PartyKind::supplier, DateTime::utc(2026, 10, 31, 23), 900, 250),
                  ledgerReturn(PartyKind::customer, kTomorrow, 5, 5)},
  });
  // Pairs of sales straddle the start of each series: 4 and 3 November for days, 1 December and 30
  // November 2025 for months, 1 January 2022 and 31 December 2021 for years. The distinct totals
  // show which sale slipped into a wrong bucket.
  const auto f = figures({
      .sales = {sale("s1", kYesterday, 1000), sale("s2", kTodayLate, 200), sale("s3", DateTime::utc(2026, 11, 4), 30),
                sale("s4", DateTime::utc(2026, 11, 3, 23), 7), sale("s5", DateTime::utc(2025, 12, 1), 11),
                sale("s6", DateTime::utc(2025, 11, 30), 13), sale("s7", DateTime::utc(2022, 1, 1), 17),
                sale("s8", DateTime::utc(2021, 12, 31), 19), sale("s9", kTomorrow, 100000)},
      .receipts = {CashReceipt{kToday, 50, "s2"}, CashReceipt{kYesterday, 1000, "s1"},
                   CashReceipt{kTomorrow, 777, "s9"}},
      .ledger = ledger,
  });

  const auto daily = f.financialSeries(FinancialPeriod::daily);
  ASSERT_EQ(daily.size(), 7);
  // Holds the 30 of "s3"; the 7 of "s4", dated 23:00 on the day before, is outside the daily
  // series.
  EXPECT_EQ(daily[0], (FinancialPoint{"4 Nov", 30, 0}));
  EXPECT_EQ(daily[5], (FinancialPoint{"9 Nov", 1000, 1000}));
  // A bucket can go negative: sales 200 - 300 = -100 and income 50 - 100 = -50.
  EXPECT_EQ(daily[6], (FinancialPoint{"10 Nov", 200 - 300, 50 - 100}));

  const auto monthly = f.financialSeries(FinancialPeriod::monthly);
  ASSERT_EQ(monthly.size(), 12);
  EXPECT_EQ(monthly[0], (FinancialPoint{"Dec 2025", 11, 0}));
  // The supplier return in October adds its cash part, 250, to income. Its value of 900 is a
  // matter of purchases and leaves sales at 0.
  EXPECT_EQ(monthly[10], (FinancialPoint{"Oct 2026", 0, 250}));
  EXPECT_EQ(monthly[11], (FinancialPoint{"Nov 2026", 1000 + 200 + 30 + 7 - 300, 1050 - 100}));

  const auto yearly = f.financialSeries(FinancialPeriod::yearly);
  ASSERT_EQ(yearly.size(), 5);
  EXPECT_EQ(yearly[0], (FinancialPoint{"2022", 17, 0}));
  EXPECT_EQ(yearly[3], (FinancialPoint{"2025", 11 + 13, 0}));
  // The year adds November's 937 in sales, and its 950 of income to October's 250, which makes
  // 1200.
  EXPECT_EQ(yearly[4], (FinancialPoint{"2026", 1237 - 300, 1050 - 100 + 250}));
}

}  // namespace dashboard_figures_test
