/*
 * Runs the analytics report over hand-built snapshots and checks its totals, histories, price
 * ranges, stock figures, distributions and trends, then the medicine search. Small builders make
 * records with only the fields a test needs, and most tests read one shared shop through a monthly
 * report, optionally filtered by medicine or batch. Flow figures depend on the chosen range, while
 * stock figures depend on the reference date alone. Changing a record of the shared shop therefore
 * moves expected numbers in several tests at once.
 */
#include "core/queries/analytics_report.h"

#include "core/support/errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

using namespace carvelo;

namespace analytics_report_test {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Gives midnight UTC unless an hour is passed; tests pass an hour where order within one day
// matters.
DateTime day(int y, int m, int d, int hour = 0) { return DateTime::utc(y, m, d, hour); }

// The reference date is a wall-clock afternoon: only its day counts.
const DateTime kReference = DateTime::wallClock(2026, 11, 10, 15, 30);

Medicine medicine(const char* id, const char* name, std::int64_t price) {
  Medicine m;
  m.id = QString::fromUtf8(id);
  m.name = QString::fromUtf8(name);
  m.currentSellingPriceMinor = price;
  return m;
}

// The manufacturing date is the same for each batch and lies before the expiry dates used here, so
// only expiry and quantity tell batches apart.
MedicineBatch batch(const char* id, const char* medicineId, const char* name, DateTime expires, std::int64_t quantity) {
  MedicineBatch b;
  b.id = QString::fromUtf8(id);
  b.medicineId = QString::fromUtf8(medicineId);
  b.medicineName = QString::fromUtf8(name);
  b.manufacturedAt = day(2025, 1, 1);
  b.expiresAt = expires;
  b.quantity = quantity;
  return b;
}

template <typename Line>
Line line(const char* id, DateTime date, const char* medicineId, const char* batchId, std::int64_t quantity,
          std::int64_t price, std::int64_t discount = 0, ConfirmationStatus status = ConfirmationStatus::confirmed) {
  // Sale and purchase lines share these field names, which lets one template build both. The
  // defaults give a confirmed line without discount, so tests spell out only the exceptions.
  Line l;
  l.id = QString::fromUtf8(id);
  l.date = date;
  l.medicineId = QString::fromUtf8(medicineId);
  l.batchId = QString::fromUtf8(batchId);
  l.quantity = quantity;
  l.unitPriceMinor = price;
  l.discountMinor = discount;
  l.status = status;
  return l;
}

Sale sale(const char* id, DateTime date, std::int64_t total) {
  Sale s;
  s.id = QString::fromUtf8(id);
  s.date = date;
  s.totalMinor = total;
  return s;
}

// The amount is the value of the returned goods and the cash is the part paid out in money. They
// are separate because the first reduces sales or purchases, while the second moves income.
LedgerReturn giveBack(PartyKind kind, DateTime date, const char* medicineId, const char* batchId, std::int64_t quantity,
                      std::int64_t amount, std::int64_t cash) {
  LedgerReturn r;
  r.kind = kind;
  r.date = date;
  r.medicineId = QString::fromUtf8(medicineId);
  r.batchId = QString::fromUtf8(batchId);
  r.quantity = quantity;
  r.amountMinor = amount;
  r.cashMinor = cash;
  return r;
}

StockMovement movement(const char* id, DateTime date, const char* medicineId, const char* batchId) {
  StockMovement m;
  m.id = QString::fromUtf8(id);
  m.date = date;
  m.medicineId = QString::fromUtf8(medicineId);
  m.batchId = QString::fromUtf8(batchId);
  return m;
}

ExpenseReversal reversal(DateTime date, std::int64_t amount) {
  ExpenseReversal r;
  r.date = date;
  r.amountMinor = amount;
  return r;
}

// A small shop seen on 10 November 2026. Records on the 11th and later lie
// after the reference day; records before 1 November lie outside the month.
SnapshotPtr shop() {
  const auto customer = PartyKind::customer;
  const auto supplier = PartyKind::supplier;
  SnapshotData data;
  data.referenceDate = kReference;
  data.medicines = {medicine("m1", "Paracetamol 500", 200), medicine("m2", "Amoxicillin", 1000)};
  data.batches = {
      batch("b1", "m1", "Paracetamol 500", day(2027, 6, 1), 10),
      batch("b2", "m1", "Paracetamol 500", day(2026, 12, 1), 5),  // near expiry
      batch("b3", "m2", "Amoxicillin", day(2026, 11, 9), 7),      // expired yesterday
      batch("b4", "m2", "Amoxicillin", day(2028, 1, 1), 0),       // empty
      batch("b5", "m2", "Amoxicillin", day(2026, 11, 10), 3),     // expires today
  };
  // For the days inside the month, sale totals equal their lines: s1 is 2 × 200 + 600 = 1000 and
  // s2 is 3 × 180 − 40 = 500. Keep them in step when editing, because the unfiltered report adds
  // sale totals and a filtered one adds lines.
  data.sales = {sale("s1", day(2026, 11, 1), 1000), sale("s2", day(2026, 11, 10), 500),
                sale("s3", day(2026, 11, 11), 7000), sale("s4", day(2026, 10, 31), 300)};
  // l3 is at 18:00, later than the reference time of 15:30 but on the same day, so it must count.
  // l4 and l5 have prices of 1 and 999 that would widen the price range if unconfirmed lines were
  // let in.
  data.saleLines = {
      line<SaleLine>("l1", day(2026, 11, 1), "m1", "b1", 2, 200),
      line<SaleLine>("l2", day(2026, 11, 1, 9), "m2", "b5", 1, 600),
      line<SaleLine>("l3", DateTime::wallClock(2026, 11, 10, 18), "m1", "b2", 3, 180, 40),
      line<SaleLine>("l4", day(2026, 11, 5), "m1", "b1", 5, 1, 0, ConfirmationStatus::pending),
      line<SaleLine>("l5", day(2026, 11, 6), "m1", "b1", 7, 999, 0, ConfirmationStatus::rejected),
      line<SaleLine>("l6", day(2026, 11, 11), "m1", "b1", 100, 200),
      line<SaleLine>("l7", day(2026, 10, 31), "m1", "b1", 1, 300),
  };
  data.purchases = {{day(2026, 11, 2), 5000, "p1", "P-1"}, {day(2026, 11, 20), 9000, "p2", "P-2"}};
  data.purchaseLines = {line<PurchaseLine>("pl1", day(2026, 11, 2), "m1", "b1", 10, 150),
                        line<PurchaseLine>("pl2", day(2026, 11, 2), "m2", "b3", 10, 350)};
  data.receipts = {{day(2026, 11, 1), 800, "s1"}, {day(2026, 11, 10), 500, "s2"}, {day(2026, 11, 11), 999, "s3"}};
  // The first expense lies in October and shows up only in longer ranges. Within the month, 250
  // less the reversal of 100 on the 6th leaves 150.
  data.expenses = {{day(2026, 10, 20), 100}, {day(2026, 11, 4), 250}};
  data.stockMovements = {movement("mv1", day(2026, 11, 1), "m1", "b1"), movement("mv2", day(2026, 11, 10), "m1", "b2"),
                         movement("mv3", day(2026, 11, 2), "m2", "b3"), movement("mv4", day(2026, 11, 11), "m1", "b1")};
  LedgerData ledger;
  ledger.returns = {giveBack(customer, day(2026, 11, 5), "m1", "b1", 1, 200, 150),
                    giveBack(supplier, day(2026, 11, 3), "m2", "b3", 2, 400, 400),
                    giveBack(customer, day(2026, 11, 12), "m1", "b1", 1, 200, 200)};
  // The reversed expense lies before the month; the reversal counts on its own day.
  ledger.reversals = {reversal(day(2026, 11, 6), 100), reversal(day(2026, 11, 20), 50)};
  data.ledger = BusinessLedger(ledger);
  return DashboardSnapshot::create(data);
}

ReportRange period(ReportingPeriod p) { return ReportRange::forPeriod(kReference, p); }

AnalyticsReport monthReport(std::optional<QString> medicineId = std::nullopt,
                            std::optional<QString> batchId = std::nullopt) {
  // The range runs from the 1st up to the reference day, which is why the daily trend below has
  // ten points instead of thirty.
  return AnalyticsReport(shop(), period(ReportingPeriod::monthly), medicineId, batchId);
}

template <typename Records>
std::vector<std::string> ids(const Records& records) {
  std::vector<std::string> result;
  for (const auto& record : records) result.push_back(record.id.toStdString());
  return result;
}

TEST(AnalyticsReport, FlowFiguresForEachFilter) {
  struct Case {
    const char* name;
    std::optional<QString> medicineId;
    std::optional<QString> batchId;
    std::int64_t sales;
    std::int64_t purchases;
    std::optional<std::int64_t> income;
    std::optional<std::int64_t> expenses;
    std::int64_t units;
  };
  // Income and expenses have a value only for the whole business; as soon as a medicine or batch
  // is chosen they are absent, which is different from zero. When both filters are given a record
  // must match both, so m2 with a batch of m1 yields zeros.
  const Case cases[] = {
      // Sale totals 1000 + 500 less the customer return 200; purchases 5000
      // less the supplier return 400; receipts 1300, refund 150, cash back 400.
      {"whole business", {}, {}, 1300, 4600, 1550, 150, 5},
      // Line amounts 2 × 200 and 3 × 180 − 40, less the return.
      {"medicine m1", "m1", {}, 700, 1500, {}, {}, 4},
      {"medicine m2", "m2", {}, 600, 3100, {}, {}, 1},
      {"batch b1", {}, "b1", 200, 1500, {}, {}, 1},
      {"medicine and batch", "m1", "b2", 500, 0, {}, {}, 3},
      {"batch of another medicine", "m2", "b1", 0, 0, {}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AnalyticsReport report = monthReport(c.medicineId, c.batchId);
    EXPECT_EQ(report.filtered(), c.medicineId || c.batchId);
    EXPECT_EQ(report.salesMinor(), c.sales);
    EXPECT_EQ(report.purchasesMinor(), c.purchases);
    EXPECT_EQ(report.incomeMinor(), c.income);
    EXPECT_EQ(report.expensesMinor(), c.expenses);
    EXPECT_EQ(report.unitsSold(), c.units);
  }
}

TEST(AnalyticsReport, HistoriesKeepEveryStatusNewestFirst) {
  const AnalyticsReport all = monthReport();
  // Pending and rejected lines stay in the history although they add nothing to the totals. l2 at
  // 09:00 comes before l1 at midnight of the same day; l6 and l7 fall outside the range.
  EXPECT_EQ(ids(all.salesHistory()), (std::vector<std::string>{"l3", "l5", "l4", "l2", "l1"}));
  // Both purchase lines carry the same time, so only their number is checked here, not their
  // order.
  EXPECT_EQ(ids(all.purchaseHistory()).size(), 2u);
  EXPECT_EQ(ids(all.movementHistory()), (std::vector<std::string>{"mv2", "mv3", "mv1"}));

  const AnalyticsReport m1 = monthReport(QStringLiteral("m1"));
  EXPECT_EQ(ids(m1.salesHistory()), (std::vector<std::string>{"l3", "l5", "l4", "l1"}));
  EXPECT_EQ(ids(m1.purchaseHistory()), (std::vector<std::string>{"pl1"}));
  EXPECT_EQ(ids(m1.movementHistory()), (std::vector<std::string>{"mv2", "mv1"}));
}

// Sales the service accepted share midnight of their day: their lines and movements list as the service issued
// the sales, newest first, after what it has not issued, which keeps its list order.
TEST(AnalyticsReport, HistoriesOfOneDayFollowTheServicesIssueOrder) {
  const DateTime midnight = day(2026, 11, 5);
  SnapshotData data{.referenceDate = kReference, .batches = {batch("b1", "m1", "Paracetamol", day(2028, 1, 1), 10)}};
  // The sales are stored in the order 2, 3, 1, which matches neither rising nor falling serials,
  // so a result that merely kept or reversed the list would be noticed.
  for (const int serial : {2, 3, 1}) {
    Sale issued = sale(QStringLiteral("s%1").arg(serial).toUtf8().constData(), midnight, 100);
    issued.invoice = QStringLiteral("PROVISIONAL-SALE-%1").arg(serial);
    issued.invoiceSerial = serial;
    issued.fiscalYear = QStringLiteral("2026/27");
    issued.invoiceNumber = QStringLiteral("INV-2026/27-%1").arg(serial, 6, 10, QLatin1Char('0'));
    data.sales.append(issued);
    // The byte array is kept in a variable because the builder takes a raw pointer, which is valid
    // only as long as the array lives.
    const QByteArray id = QStringLiteral("l%1").arg(serial).toUtf8();
    SaleLine sold = line<SaleLine>(id.constData(), midnight, "m1", "b1", 1, 100);
    // The line and the movement carry the sale's invoice reference, through which they can be
    // matched to its serial. The "waiting" and "bought" records below have none and so count as
    // not issued.
    sold.reference = issued.invoice;
    data.saleLines.append(sold);
    StockMovement moved = movement(QByteArray("mv" + id).constData(), midnight, "m1", "b1");
    moved.kind = MovementKind::sale;
    moved.reference = issued.invoice;
    data.stockMovements.append(moved);
  }
  data.saleLines.append(line<SaleLine>("waiting", midnight, "m1", "b1", 1, 100, 0, ConfirmationStatus::pending));
  StockMovement bought = movement("bought", midnight, "m1", "b1");
  bought.kind = MovementKind::purchase;
  data.stockMovements.append(bought);

  const AnalyticsReport report(DashboardSnapshot::create(data), period(ReportingPeriod::monthly));
  EXPECT_EQ(ids(report.salesHistory()), (std::vector<std::string>{"waiting", "l3", "l2", "l1"}));
  EXPECT_EQ(ids(report.movementHistory()), (std::vector<std::string>{"bought", "mvl3", "mvl2", "mvl1"}));
  // A signed-in replica holds them as the journal brought them: the later in its list is the newer.
  SnapshotData replica = data;
  // In this mode the list order decides instead of the serials: 2, 3, 1 read from the end gives 1,
  // 3, 2.
  replica.inJournalOrder = true;
  const AnalyticsReport journal(DashboardSnapshot::create(replica), period(ReportingPeriod::monthly));
  EXPECT_EQ(ids(journal.salesHistory()), (std::vector<std::string>{"waiting", "l1", "l3", "l2"}));
  EXPECT_EQ(ids(journal.movementHistory()), (std::vector<std::string>{"bought", "mvl1", "mvl3", "mvl2"}));

  for (qsizetype i = 0; i < data.sales.size(); ++i) {
    Sale unnumbered = data.sales.at(i);
    // Only the serial is cleared; the invoice number stays. That is enough for the sales to count
    // as not issued, so records of the same time fall back to plain list order, with "waiting" and
    // "bought" last.
    unnumbered.invoiceSerial.reset();
    data.sales.replace(i, unnumbered);
  }
  const AnalyticsReport local(DashboardSnapshot::create(data), period(ReportingPeriod::monthly));
  EXPECT_EQ(ids(local.salesHistory()), (std::vector<std::string>{"l2", "l3", "l1", "waiting"}));
  EXPECT_EQ(ids(local.movementHistory()), (std::vector<std::string>{"mvl2", "mvl3", "mvl1", "bought"}));
}

TEST(AnalyticsReport, PriceRangesUseConfirmedLinesOnly) {
  const AnalyticsReport all = monthReport();
  // The range is built from unit prices before discount: l3 counts as 180 although 40 was taken
  // off the line. The upper end is l2 at 600, not the rejected line at 999.
  EXPECT_EQ(all.salePriceRange(), (UnitPriceRange{180, 600}));
  EXPECT_EQ(all.purchasePriceRange(), (UnitPriceRange{150, 350}));

  const AnalyticsReport b2 = monthReport(std::nullopt, QStringLiteral("b2"));
  EXPECT_EQ(b2.salePriceRange(), (UnitPriceRange{180, 180}));
  // Without a purchase of the batch in the period there is no range at all, rather than one from
  // zero to zero.
  EXPECT_EQ(b2.purchasePriceRange(), std::nullopt);

  // b1 in the month has one confirmed line besides pending and rejected ones.
  EXPECT_EQ(monthReport(std::nullopt, QStringLiteral("b1")).salePriceRange(), (UnitPriceRange{200, 200}));
}

TEST(AnalyticsReport, RangeEdgesCountWholeDaysUpToTheReferenceDay) {
  SnapshotData data;
  data.referenceDate = kReference;
  // Each total is a different power of ten, so the digits of a sum show which sales were counted:
  // 1110 means "first", "first-late" and "last".
  data.sales = {
      sale("before", DateTime::wallClock(2026, 11, 1, 23, 59, 59, 999999), 1),
      sale("first", day(2026, 11, 2), 10),
      sale("first-late", DateTime::wallClock(2026, 11, 2, 23, 59), 100),
      sale("last", DateTime::wallClock(2026, 11, 5, 23, 59), 1000),
      sale("after", day(2026, 11, 6), 10000),
      sale("future", day(2026, 11, 11), 100000),
  };
  const SnapshotPtr snapshot = DashboardSnapshot::create(data);
  // The bounds are given at 22:00 and 00:30, yet the sale at midnight of the first day and the one
  // at 23:59 of the last are both included, because only the days of the bounds matter.
  const ReportRange range =
      ReportRange::forPeriod(kReference, ReportingPeriod::custom, DateTime::wallClock(2026, 11, 2, 22),
                             DateTime::wallClock(2026, 11, 5, 0, 30));
  EXPECT_EQ(AnalyticsReport(snapshot, range).salesMinor(), 1110);

  // A range built by hand past the reference day still leaves the future out.
  const ReportRange wide{inventoryDay(kReference), ReportingPeriod::custom, day(2026, 11, 1), day(2026, 11, 30)};
  const AnalyticsReport report(snapshot, wide);
  // This range starts on the 1st and so takes in "before" as well as "after"; only the 100000 of
  // the 11th stays out. The trend has to cut off at the same day, or its points would no longer
  // add up to the total.
  EXPECT_EQ(report.salesMinor(), 11111);
  std::int64_t trendTotal = 0;
  for (const ReportPoint& point : report.trends()) trendTotal += point.salesMinor;
  EXPECT_EQ(trendTotal, 11111);
}

TEST(AnalyticsReport, StockFiguresDescribeTheReferenceDate) {
  const AnalyticsReport all = monthReport();
  EXPECT_EQ(ids(all.selectedBatches()), (std::vector<std::string>{"b1", "b2", "b3", "b4", "b5"}));
  // 10 from b1, 5 from b2 and 3 from b5. A batch expiring on the reference day itself still counts
  // as available, and for the same reason it sets the nearest expiry.
  EXPECT_EQ(all.availableStock(), 18);  // b3 expired, b4 empty
  EXPECT_EQ(all.nearestExpiry(), day(2026, 11, 10));
  EXPECT_EQ(all.stockValueMinor(), 15 * 200 + 3 * 1000);

  const AnalyticsReport m2 = monthReport(QStringLiteral("m2"));
  EXPECT_EQ(ids(m2.selectedBatches()), (std::vector<std::string>{"b3", "b4", "b5"}));
  EXPECT_EQ(m2.availableStock(), 3);

  // The only selected batch has expired: its 7 units are neither available nor valued, and there
  // is no expiry date to report.
  const AnalyticsReport none = monthReport(std::nullopt, QStringLiteral("b3"));
  EXPECT_EQ(none.availableStock(), 0);
  EXPECT_EQ(none.nearestExpiry(), std::nullopt);
  EXPECT_EQ(none.stockValueMinor(), 0);

  // Stock figures ignore the range: the daily report sees the same stock.
  EXPECT_EQ(AnalyticsReport(shop(), period(ReportingPeriod::daily)).availableStock(), 18);
}

TEST(AnalyticsReport, StockValueTakesTheFirstCatalogueEntry) {
  SnapshotData data;
  data.referenceDate = kReference;
  // Two entries share the id m1, and the first one's price applies: 4 × 200 = 800. Batches whose
  // medicine is not in the catalogue, or that name none, add no value but still count as stock: 4
  // + 5 + 6 = 15.
  data.medicines = {medicine("m1", "First", 200), medicine("m1", "Second", 999)};
  data.batches = {batch("b1", "m1", "X", day(2027, 1, 1), 4), batch("b2", "unknown", "Y", day(2027, 1, 1), 5)};
  MedicineBatch loose = batch("b3", "", "Z", day(2027, 1, 1), 6);
  // The builder can only set an id, so the empty one it was given is removed to get a batch with
  // no medicine id at all.
  loose.medicineId.reset();
  data.batches.append(loose);
  const AnalyticsReport report(DashboardSnapshot::create(data), period(ReportingPeriod::daily));
  EXPECT_EQ(report.stockValueMinor(), 800);
  EXPECT_EQ(report.availableStock(), 15);
}

TEST(AnalyticsReport, Distributions) {
  const AnalyticsReport all = monthReport();
  // b3 makes up the expired 7, b2 and b5 together the 8 units close to expiry, and b1 the rest.
  // The inventory figures leave the expired units out, so Amoxicillin shows 3 instead of 10.
  EXPECT_EQ(all.expiryDistribution(), (QList<DistributionItem>{{"Expired", 7}, {"Within 3 months", 8}, {"Later", 10}}));
  EXPECT_EQ(all.inventoryDistribution(), (QList<DistributionItem>{{"Paracetamol 500", 15}, {"Amoxicillin", 3}}));
  EXPECT_EQ(all.topMedicines(), (QList<DistributionItem>{{"Paracetamol 500", 4}, {"Amoxicillin", 1}}));

  const AnalyticsReport b1 = monthReport(std::nullopt, QStringLiteral("b1"));
  // The three expiry groups stay in the list even when they hold nothing, whereas the inventory
  // lists only the selected medicine.
  EXPECT_EQ(b1.expiryDistribution(), (QList<DistributionItem>{{"Expired", 0}, {"Within 3 months", 0}, {"Later", 10}}));
  EXPECT_EQ(b1.inventoryDistribution(), (QList<DistributionItem>{{"Paracetamol 500", 10}}));
}

TEST(AnalyticsReport, TopMedicinesNetOfReturnsByUnitsThenName) {
  SnapshotData data;
  data.referenceDate = kReference;
  data.medicines = {medicine("z", "Zinc", 1), medicine("a", "Aspirin", 1), medicine("r", "Returned", 1)};
  const DateTime d = day(2026, 11, 10);
  data.saleLines = {
      line<SaleLine>("1", d, "z", "bz", 4, 1),
      line<SaleLine>("2", d, "ghost", "bg", 6, 1),
      line<SaleLine>("3", d, "a", "ba", 4, 1),
      line<SaleLine>("4", d, "r", "br", 2, 1),
      line<SaleLine>("5", d, "a", "ba", 50, 1, 0, ConfirmationStatus::pending),
  };
  LedgerData ledger;
  ledger.returns = {giveBack(PartyKind::customer, d, "r", "br", 3, 3, 0),
                    giveBack(PartyKind::customer, d, "only-returned", "bo", 1, 1, 0),
                    giveBack(PartyKind::supplier, d, "z", "bz", 4, 4, 0)};
  data.ledger = BusinessLedger(ledger);
  const AnalyticsReport report(DashboardSnapshot::create(data), period(ReportingPeriod::daily));
  // Aspirin and Zinc tie at 4 and are ordered by name. "ghost" has no catalogue entry and appears
  // under its id. "Returned" nets 2 − 3 = −1 and drops out, as does the medicine that was only
  // returned; the supplier return does not reduce Zinc.
  EXPECT_EQ(report.topMedicines(), (QList<DistributionItem>{{"ghost", 6}, {"Aspirin", 4}, {"Zinc", 4}}));
}

TEST(AnalyticsReport, MonthlyTrendPointsAddUpToTheReport) {
  const AnalyticsReport report = monthReport();
  const QList<ReportPoint> points = report.trends();
  ASSERT_EQ(points.size(), 10);
  EXPECT_EQ(points[0], (ReportPoint{"2026-11-01", 1000, 0, 800, 0, 3}));
  // A return counts on its own day, not on the day of the sale, so single points can be negative:
  // no confirmed sale on the 5th, but 200 taken back, 150 refunded and one unit returned.
  EXPECT_EQ(points[4], (ReportPoint{"2026-11-05", -200, 0, -150, 0, -1}));
  EXPECT_EQ(points[5], (ReportPoint{"2026-11-06", 0, 0, 0, -100, 0}));
  EXPECT_EQ(points[9], (ReportPoint{"2026-11-10", 500, 0, 500, 0, 3}));
  ReportPoint total;
  // Both optionals need a value before the loop adds through them, since dereferencing an empty
  // one is undefined.
  total.incomeMinor = 0;
  total.expensesMinor = 0;
  for (const ReportPoint& p : points) {
    total.salesMinor += p.salesMinor;
    total.purchasesMinor += p.purchasesMinor;
    *total.incomeMinor += *p.incomeMinor;
    *total.expensesMinor += *p.expensesMinor;
    total.unitsSold += p.unitsSold;
  }
  EXPECT_EQ(total.salesMinor, report.salesMinor());
  EXPECT_EQ(total.purchasesMinor, report.purchasesMinor());
  EXPECT_EQ(total.incomeMinor, report.incomeMinor());
  EXPECT_EQ(total.expensesMinor, report.expensesMinor());
  EXPECT_EQ(total.unitsSold, report.unitsSold());
}

TEST(AnalyticsReport, YearlyAndFilteredTrends) {
  const QList<ReportPoint> year = AnalyticsReport(shop(), period(ReportingPeriod::yearly)).trends();
  // A yearly report has one point per month from January to the reference month. October gets sale
  // s4 and the expense that the month report leaves out.
  ASSERT_EQ(year.size(), 11);
  EXPECT_EQ(year[0], (ReportPoint{"2026-01", 0, 0, 0, 0, 0}));
  EXPECT_EQ(year[9], (ReportPoint{"2026-10", 300, 0, 0, 100, 1}));
  EXPECT_EQ(year[10], (ReportPoint{"2026-11", 1300, 4600, 1550, 150, 5}));

  const QList<ReportPoint> m1 = AnalyticsReport(shop(), period(ReportingPeriod::yearly), QStringLiteral("m1")).trends();
  // Under a filter, income and expenses are absent in each point too, so a chart can tell "not
  // applicable" from zero.
  EXPECT_EQ(m1[9], (ReportPoint{"2026-10", 300, 0, std::nullopt, std::nullopt, 1}));
  EXPECT_EQ(m1[10], (ReportPoint{"2026-11", 700, 1500, std::nullopt, std::nullopt, 4}));

  const ReportRange ever = ReportRange::forPeriod(kReference, ReportingPeriod::custom, day(1900, 1, 1), kReference);
  const QList<ReportPoint> years = AnalyticsReport(shop(), ever).trends();
  // A range this long is grouped by year: 1900 to 2026 inclusive gives 127 points. The last adds
  // October to the month's figures, for example 1300 + 300 = 1600 in sales.
  ASSERT_EQ(years.size(), 127);
  EXPECT_EQ(years.back(), (ReportPoint{"2026", 1600, 4600, 1550, 250, 6}));
}

TEST(AnalyticsReport, SumsAreExactAndSaturateAtTheLimits) {
  const DateTime d = day(2026, 11, 10);
  // The amount is used both as quantity and as value, so one list of returns pushes units and
  // sales to their limits together.
  const auto customerReturns = [&](std::int64_t amount, int count) {
    QList<LedgerReturn> returns;
    for (int i = 0; i < count; ++i) {
      returns.append(giveBack(PartyKind::customer, d, "m1", "b1", amount, amount, 0));
    }
    return returns;
  };
  struct Case {
    const char* name;
    QList<Sale> sales;
    QList<SaleLine> lines;
    QList<LedgerReturn> returns;
    std::optional<QString> medicineId;
    // The expected sales figure; the trailing underscore sets it apart from the list of input
    // sales above.
    std::int64_t sales_;
    std::int64_t units;
  };
  // Limiting must happen once, on the finished sum. In the first case the exact result is max +
  // max − max = max, while cutting off after each addition would give max − max = 0. The last case
  // likewise needs 4 × max − 3 × max to be held exactly.
  const Case cases[] = {
      {"passes the limit and comes back",
       {sale("a", d, kMax), sale("b", d, kMax)},
       {line<SaleLine>("1", d, "m1", "b1", kMax, 1), line<SaleLine>("2", d, "m1", "b1", kMax, 1)},
       customerReturns(kMax, 1),
       {},
       kMax,
       kMax},
      {"stays above the limit",
       {sale("a", d, kMax), sale("b", d, 1)},
       {line<SaleLine>("1", d, "m1", "b1", kMax, 1), line<SaleLine>("2", d, "m1", "b1", 1, 1)},
       {},
       {},
       kMax,
       kMax},
      {"stays below the limit", {}, {}, customerReturns(kMax, 2), {}, kMin, kMin},
      // 4 × the largest price, less three returns of the largest value.
      {"line amounts wider than 64 bits",
       {},
       {line<SaleLine>("1", d, "m1", "b1", 4, kMax)},
       customerReturns(kMax, 3),
       "m1",
       kMax,
       kMin},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SnapshotData data;
    data.referenceDate = kReference;
    data.sales = c.sales;
    data.saleLines = c.lines;
    LedgerData ledger;
    ledger.returns = c.returns;
    data.ledger = BusinessLedger(ledger);
    const AnalyticsReport report(DashboardSnapshot::create(data), period(ReportingPeriod::daily), c.medicineId);
    EXPECT_EQ(report.salesMinor(), c.sales_);
    EXPECT_EQ(report.unitsSold(), c.units);
    // A daily report has a single trend point covering the same records, so it has to be limited
    // in the same way as the total.
    ASSERT_EQ(report.trends().size(), 1);
    EXPECT_EQ(report.trends()[0].salesMinor, c.sales_);
  }

  SnapshotData stock;
  stock.referenceDate = kReference;
  stock.medicines = {medicine("m1", "M", kMax)};
  // Price times quantity already exceeds 64 bits for each batch, and the two quantities exceed it
  // when added, so value and stock both stop at the maximum.
  stock.batches = {batch("b1", "m1", "M", day(2027, 1, 1), 1000000), batch("b2", "m1", "M", day(2027, 1, 1), kMax)};
  const AnalyticsReport report(DashboardSnapshot::create(stock), period(ReportingPeriod::daily));
  EXPECT_EQ(report.stockValueMinor(), kMax);
  EXPECT_EQ(report.availableStock(), kMax);
}

TEST(AnalyticsReport, NeedsASnapshot) {
  // A null snapshot is refused in the constructor, before a figure could be read from it.
  EXPECT_THROW(AnalyticsReport(nullptr, period(ReportingPeriod::daily)), ArgumentError);
}

TEST(MedicineSearch, MatchesTrimmedLowerCasedTextInFourFields) {
  Medicine para = medicine("m1", "Cetamol 500", 1);
  para.generic = QStringLiteral("Paracetamol");
  para.manufacturer = QStringLiteral("Acme Labs");
  para.category = QStringLiteral("Analgesic");
  Medicine amox = medicine("m2", "Amoxicillin", 1);
  // The double space is deliberate: a query matches only with the same inner spacing, so one space
  // finds nothing and two find m2.
  amox.manufacturer = QStringLiteral("Beta  Pharma");
  amox.category = QStringLiteral("Antibiotic");
  const QList<Medicine> catalogue{para, amox};

  struct Case {
    const char* query;
    std::vector<std::string> expected;
  };
  // "para" finds m1 through its generic name, as the trade name does not contain it. A query that
  // is empty after trimming matches the whole catalogue, in catalogue order.
  const Case cases[] = {
      {"  Para ", {"m1"}},      {"ANALGESIC", {"m1"}},  // the category counts
      {"acme", {"m1"}},         {"a", {"m1", "m2"}},   {"", {"m1", "m2"}},
      {" \t ", {"m1", "m2"}},   {"beta pharma", {}},  // inner white space is kept as typed
      {"beta  pharma", {"m2"}}, {"ibuprofen", {}},
  };
  for (const Case& c : cases) {
    const QString query = QString::fromUtf8(c.query);
    EXPECT_EQ(ids(Medicine::search(catalogue, query)), c.expected) << c.query;
    // The single-medicine check must agree with the list search, so its expected answer is read
    // from the same result: true exactly when m1 is listed.
    EXPECT_EQ(para.matches(query), std::find(c.expected.begin(), c.expected.end(), "m1") != c.expected.end())
        << c.query;
  }
}

}  // namespace analytics_report_test
