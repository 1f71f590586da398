/*
 * Builds snapshots of a small shop and checks the tables DesktopRecords makes of them, one
 * RecordView at a time. The builders fill plain records, snapshotOf fixes the reference day and
 * turns them into a snapshot, and a DesktopRecords over it yields columns, rows, and totals for
 * the rows handed to it. The tests cover cell texts, the typed amounts behind them, order, filters
 * and search, and compare balances with LedgerView. Two further concerns are that texts are
 * written late, and that reading by position must agree with reading whole rows.
 */
#include "core/queries/desktop_records.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/formatting/money.h"
#include "core/queries/ledger_view.h"
#include "core/support/errors.h"

using namespace carvelo;

namespace desktop_records_test {

using Texts = std::vector<std::string>;

DateTime day(int y, int m, int d) { return DateTime::utc(y, m, d); }
// An evening wall-clock time, while records are dated at UTC midnight, so the days must be
// compared as calendar days.
const DateTime kToday = DateTime::wallClock(2026, 8, 15, 18, 30);

Texts texts(const QStringList& list) {
  Texts out;
  for (const QString& text : list) out.push_back(text.toStdString());
  return out;
}

Texts ids(const QList<DesktopRecord>& rows) {
  Texts out;
  for (const auto& row : rows) out.push_back(row.id.toStdString());
  return out;
}

// The pointer leads into the caller's list, so the list has to outlive it unchanged. An id that is
// not there gives null, which some tests assert and others must rule out before reading cells.
const DesktopRecord* find(const QList<DesktopRecord>& rows, const QString& id) {
  for (const auto& row : rows) {
    if (row.id == id) return &row;
  }
  return nullptr;
}

// The medicine is m1, the one snapshotOf supplies, so names resolve without further setup. The
// threshold of 5 makes batches of 5 units or fewer low on stock.
MedicineBatch batch(const QString& id, std::int64_t quantity, DateTime expiresAt, std::int64_t threshold = 5) {
  MedicineBatch b;
  b.id = id;
  b.medicineName = QStringLiteral("Paracetamol");
  b.medicineId = QStringLiteral("m1");
  b.batchNumber = QStringLiteral("B-") + id;
  b.manufacturedAt = day(2025, 1, 1);
  b.expiresAt = expiresAt;
  b.quantity = quantity;
  b.lowStockThreshold = threshold;
  return b;
}

OpeningBalance opening(const QString& batchId, std::int64_t quantity) {
  return OpeningBalance{day(2026, 1, 1), batchId, quantity, std::nullopt, QStringLiteral("Opening")};
}

// The quantity is signed: negative for stock going out. The defaults describe a confirmed movement
// of m1 from batch b1 that belongs to no invoice line; unposted-line tests depend on that link
// being given explicitly.
StockMovement movement(const QString& id, DateTime date, MovementKind kind, std::int64_t quantity,
                       ConfirmationStatus status = ConfirmationStatus::confirmed,
                       std::optional<QString> lineId = std::nullopt, const QString& batchId = QStringLiteral("b1"),
                       const QString& medicineId = QStringLiteral("m1")) {
  StockMovement m;
  m.id = id;
  m.date = date;
  m.reference = QStringLiteral("REF-") + id;
  m.medicineId = medicineId;
  m.batchId = batchId;
  m.kind = kind;
  m.quantity = quantity;
  m.lineId = std::move(lineId);
  m.status = status;
  return m;
}

// Serves both sale and purchase lines, which share these fields. The type cannot be deduced from
// the arguments, so callers name it, as in line<SaleLine>(...). The invoice defaults to "s1", also
// for purchase lines, unless a test passes another.
template <typename Line>
Line line(const QString& id, DateTime date, ConfirmationStatus status, const QString& batchId = QStringLiteral("b1"),
          std::int64_t quantity = 1, const QString& invoiceId = QStringLiteral("s1")) {
  Line l;
  l.id = id;
  l.invoiceId = invoiceId;
  l.reference = QStringLiteral("LREF-") + id;
  l.date = date;
  l.medicineId = QStringLiteral("m1");
  l.batchId = batchId;
  l.quantity = quantity;
  l.unitPriceMinor = 100;
  l.status = status;
  return l;
}

Sale sale(const QString& id, DateTime date, const QString& customer, std::int64_t total, std::int64_t paid) {
  Sale s;
  s.id = id;
  s.invoice = QStringLiteral("S-") + id;
  s.customer = customer;
  s.date = date;
  s.totalMinor = total;
  s.paidMinor = paid;
  return s;
}

// The amount is the value of the returned goods and the cash is what was paid back of it. They are
// separate because the views list them in separate columns.
LedgerReturn ledgerReturn(const QString& id, PartyKind kind, const QString& invoiceId, DateTime date,
                          std::int64_t amount, std::int64_t cash, const QString& medicineId = QStringLiteral("m1")) {
  LedgerReturn r;
  r.id = id;
  r.lineId = QStringLiteral("line-") + id;
  r.medicineId = medicineId;
  r.batchId = QStringLiteral("b1");
  r.invoiceId = invoiceId;
  r.reason = QStringLiteral("Damaged");
  r.kind = kind;
  r.quantity = 2;
  r.amountMinor = amount;
  r.cashMinor = cash;
  r.date = date;
  return r;
}

LedgerPayment payment(const QString& id, PartyKind kind, std::optional<QString> partyId, const QString& invoiceId,
                      std::int64_t amount, DateTime date) {
  return LedgerPayment{id, invoiceId, std::move(partyId), amount, date, kind};
}

SnapshotPtr snapshotOf(SnapshotData data) {
  // Overwrites any reference date the test has set, so all snapshots here are seen from the same
  // day.
  data.referenceDate = kToday;
  // Adds m1 just when the test gives no medicines. Any other id, such as m2, then has no name and
  // the views fall back to the id itself.
  if (data.medicines.isEmpty()) {
    Medicine medicine;
    medicine.id = QStringLiteral("m1");
    medicine.name = QStringLiteral("Paracetamol");
    data.medicines = {medicine};
  }
  return DashboardSnapshot::create(std::move(data));
}

TEST(RecordView, NamesAndTextForms) {
  EXPECT_EQ(allRecordViews().size(), 10);
  for (const RecordView view : allRecordViews()) {
    // The round trip through the name has to hold for each view; a wrongly cased name such as
    // "Sales" gives nullopt.
    EXPECT_EQ(recordViewFromName(toName(view)), view);
    EXPECT_EQ(toString(view), QStringLiteral("RecordView.") + toName(view));
  }
  EXPECT_EQ(toName(RecordView::customerBalances), "customerBalances");
  EXPECT_EQ(toString(RecordView::stock), "RecordView.stock");
  EXPECT_EQ(recordViewFromName(u"Sales"), std::nullopt);
  EXPECT_EQ(amountKeyFromName(u"refund"), AmountKey::refund);
  EXPECT_EQ(toName(AmountKey::sellable), "sellable");
}

TEST(RecordAmounts, KeepsOnlyTheKeysSet) {
  // The keys are given out of order on purpose: keys() lists money before refund whatever order
  // they were set in.
  const RecordAmounts amounts{{AmountKey::refund, -5}, {AmountKey::money, 7}};
  EXPECT_EQ(amounts.keys(), (QList<AmountKey>{AmountKey::money, AmountKey::refund}));
  EXPECT_EQ(amounts.value(u"money"), 7);
  EXPECT_EQ(amounts.value(AmountKey::refund), -5);
  // A key that was not set reads as nullopt, and as 0 through valueOrZero. A key set to 0 is still
  // present, which is why the last check finds the amounts not empty.
  EXPECT_EQ(amounts.value(AmountKey::change), std::nullopt);
  EXPECT_EQ(amounts.value(u"unknown"), std::nullopt);
  EXPECT_EQ(amounts.valueOrZero(AmountKey::change), 0);
  EXPECT_NE(amounts, (RecordAmounts{{AmountKey::money, 7}}));
  EXPECT_FALSE((RecordAmounts{{AmountKey::change, 0}}.isEmpty()));
}

TEST(DesktopRecords, ColumnsOfEveryView) {
  const auto snapshot = snapshotOf({});
  // The column positions matter beyond the headings: tests below read cells by index, such as 5
  // for the stock status or the outstanding amount of a sale.
  const struct {
    RecordView view;
    Texts columns;
  } cases[] = {
      {RecordView::stock,
       {"Medicine / batch", "MFD", "EXP", "Physical", "Sellable", "Status", "Days remaining", "Ledger balance"}},
      {RecordView::alerts,
       {"Medicine / batch", "MFD", "EXP", "Physical", "Sellable", "Status", "Days remaining", "Ledger balance"}},
      {RecordView::transactions, {"Date", "Reference", "Medicine", "Batch", "Type", "Quantity change", "Status"}},
      {RecordView::sales,
       {"Date", "Invoice / credit", "Customer", "Net revenue entry", "Recorded payments / refund",
        "Current outstanding"}},
      {RecordView::purchases, {"Date", "Purchase / credit", "Net purchase entry"}},
      {RecordView::expenses, {"Date", "Cash expense / reversal", "Category / description", "Status"}},
      {RecordView::customerBalances, {"Party", "Phone", "Current outstanding"}},
      {RecordView::supplierPayables, {"Party", "Phone", "Current outstanding"}},
      {RecordView::supplierPayments, {"Date", "Supplier", "Purchase reference", "Cash paid"}},
      {RecordView::returns, {"Date", "Type", "Medicine", "Quantity", "Return value", "Cash component"}},
  };
  for (const auto& c : cases) {
    const DesktopRecords records(snapshot, c.view);
    EXPECT_EQ(texts(records.columns()), c.columns) << toName(c.view).toStdString();
    // A view without records has its columns but no rows.
    EXPECT_TRUE(records.rows().isEmpty());
    EXPECT_EQ(records.view(), c.view);
  }
  // A null snapshot is refused at construction, before any view is built.
  EXPECT_THROW(DesktopRecords(nullptr, RecordView::stock), ArgumentError);
}

// Five batches of one medicine, one per status, on 15 August 2026.
SnapshotPtr stockSnapshot() {
  SnapshotData data;
  data.batches = {batch("ok", 6, day(2027, 7, 1)), batch("out", 0, day(2027, 6, 1)),
                  batch("expired", 4, day(2026, 8, 14)), batch("today", 7, day(2026, 8, 15)),
                  batch("low", 5, day(2027, 6, 1))};
  // The opening balance plus confirmed movements gives the ledger balance, compared with the batch
  // quantity. "ok" holds 6 against 5, a mismatch. "low" opens with 8, loses 3 and comes to 5; its
  // pending movement of -2 must not count, or it would mismatch as well. "out" has no opening
  // balance and reconciles at 0.
  data.openingBalances = {opening("ok", 5), opening("expired", 4), opening("today", 7), opening("low", 8)};
  data.stockMovements = {
      movement("mv1", day(2026, 8, 1), MovementKind::sale, -3, ConfirmationStatus::confirmed, std::nullopt,
               QStringLiteral("low")),
      movement("mv2", day(2026, 8, 2), MovementKind::sale, -2, ConfirmationStatus::pending, std::nullopt,
               QStringLiteral("low")),
  };
  return snapshotOf(std::move(data));
}

TEST(DesktopRecords, StockRowsCarryStatusUnitsAndLedgerBalance) {
  const DesktopRecords records(stockSnapshot(), RecordView::stock);
  // Days are counted from 15 August 2026: 320 to 1 July 2027 and 290 to 1 June. A batch that
  // expires on the day itself has 0 days left and is still sellable. "out" reads as out of stock
  // although 0 is also below its threshold, and "low" is low at exactly 5.
  const struct {
    const char* id;
    const char* status;
    const char* remaining;
    std::int64_t physical, sellable, expired;
    const char* ledger;
  } cases[] = {
      {"ok", "Healthy", "320", 6, 6, 0, "5 · MISMATCH"},
      {"out", "Out of stock", "290", 0, 0, 0, "0 · Reconciled"},
      {"expired", "Expired (1 day ago)", "-1", 4, 0, 4, "4 · Reconciled"},
      {"today", "Expiring soon (0 days)", "0", 7, 7, 0, "7 · Reconciled"},
      {"low", "Low stock", "290", 5, 5, 0, "5 · Reconciled"},
  };
  ASSERT_EQ(records.rows().size(), 5);
  for (const auto& c : cases) {
    const DesktopRecord* row = find(records.rows(), QString::fromLatin1(c.id));
    ASSERT_NE(row, nullptr) << c.id;
    EXPECT_EQ(row->cells.at(5), QString::fromUtf8(c.status)) << c.id;
    EXPECT_EQ(row->cells.at(6), QString::fromLatin1(c.remaining)) << c.id;
    EXPECT_EQ(row->cells.at(3), QString::number(c.physical)) << c.id;
    EXPECT_EQ(row->cells.at(4), QString::number(c.sellable)) << c.id;
    EXPECT_EQ(row->cells.at(7), QString::fromUtf8(c.ledger)) << c.id;
    // The amounts repeat the units as numbers, since the totals are summed from these and not from
    // the cell texts. An expired batch moves its units from sellable to expired, while physical
    // stays.
    EXPECT_EQ(row->amounts, (RecordAmounts{{AmountKey::physical, c.physical},
                                           {AmountKey::sellable, c.sellable},
                                           {AmountKey::expired, c.expired}}))
        << c.id;
    EXPECT_EQ(row->batchId, row->id);
    EXPECT_EQ(row->medicineId, QStringLiteral("m1"));
  }
  const DesktopRecord* expired = find(records.rows(), QStringLiteral("expired"));
  EXPECT_EQ(texts(expired->cells.mid(0, 3)), (Texts{"Paracetamol / B-expired", "2025-01-01", "2026-08-14"}));
}

TEST(DesktopRecords, StatusDaysAgreeWithTheirNumber) {
  SnapshotData data;
  // All four hold 4 units, below the threshold of 5, so this also shows that an expiry status
  // takes precedence over "Low stock".
  data.batches = {batch("past2", 4, day(2026, 8, 13)), batch("past1", 4, day(2026, 8, 14)),
                  batch("next1", 4, day(2026, 8, 16)), batch("next2", 4, day(2026, 8, 17))};
  const DesktopRecords records(snapshotOf(std::move(data)), RecordView::stock);
  // The singular is right for exactly one day, on both sides of the reference day.
  const std::pair<const char*, const char*> cases[] = {{"past2", "Expired (2 days ago)"},
                                                       {"past1", "Expired (1 day ago)"},
                                                       {"next1", "Expiring soon (1 day)"},
                                                       {"next2", "Expiring soon (2 days)"}};
  for (const auto& [id, status] : cases) {
    const DesktopRecord* row = find(records.rows(), QString::fromLatin1(id));
    ASSERT_NE(row, nullptr) << id;
    EXPECT_EQ(row->cells.at(5), QString::fromLatin1(status)) << id;
  }
}

TEST(DesktopRecords, StockSortsByExpiryAndAlertsTakeStockedExpiringBatches) {
  const auto snapshot = stockSnapshot();
  // Positions 2 and 3 are not checked here: "out" and "low" expire on the same day.
  const auto stock = DesktopRecords(snapshot, RecordView::stock).rows();
  ASSERT_EQ(stock.size(), 5);
  EXPECT_EQ(stock.at(0).id, "expired");
  EXPECT_EQ(stock.at(1).id, "today");
  EXPECT_EQ(stock.at(4).id, "ok");

  // Without the option, alerts keep batches that are expired or expiring soon and drop the rest,
  // "low" included, as its expiry is far off.
  EXPECT_EQ(ids(DesktopRecords(snapshot, RecordView::alerts).rows()), (Texts{"expired", "today"}));
  // The option widens the alerts to every batch with units left, whatever its expiry.
  const auto all = DesktopRecords(snapshot, RecordView::alerts, {.includeAllStocked = true}).rows();
  ASSERT_EQ(all.size(), 4);  // the empty batch is never an alert
  EXPECT_EQ(find(all, QStringLiteral("out")), nullptr);
  EXPECT_EQ(all.back().id, "ok");
}

TEST(DesktopRecords, StockFiltersByBatchMedicineAndSearch) {
  const auto snapshot = stockSnapshot();
  EXPECT_EQ(ids(DesktopRecords(snapshot, RecordView::stock, {.batchId = QStringLiteral("low")}).rows()),
            (Texts{"low"}));
  // No batch belongs to m2, so the filter leaves nothing.
  EXPECT_TRUE(DesktopRecords(snapshot, RecordView::stock, {.medicineId = QStringLiteral("m2")}).rows().isEmpty());
  EXPECT_EQ(DesktopRecords(snapshot, RecordView::stock, {.medicineId = QStringLiteral("m1")}).rows().size(), 5);
  // The search ignores case and outer blanks and looks through the cell texts, so it finds a
  // status, a date, a batch label or the mismatch note. "EXPIRING" matches "Expiring soon" but not
  // "Expired".
  const struct {
    const char* search;
    Texts ids;
  } cases[] = {
      {"  mismatch\t", {"ok"}},    {"EXPIRING", {"today"}},   {"b-LOW", {"low"}},
      {"2026-08-14", {"expired"}}, {"nothing like this", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ids(DesktopRecords(snapshot, RecordView::stock, {.search = QString::fromLatin1(c.search)}).rows()), c.ids)
        << c.search;
  }
}

SnapshotPtr tradeSnapshot() {
  SnapshotData data;
  data.batches = {batch("b1", 10, day(2027, 6, 1))};
  // "mv4" is pending, and "mv5" falls a day after the reference day. "mv3" names a medicine and a
  // batch the snapshot does not hold, so its row has to show the ids.
  data.stockMovements = {
      movement("mv1", day(2026, 8, 10), MovementKind::sale, -3, ConfirmationStatus::confirmed, QStringLiteral("sl1")),
      movement("mv2", day(2026, 8, 12), MovementKind::purchase, 10, ConfirmationStatus::confirmed,
               QStringLiteral("pl1")),
      movement("mv3", day(2026, 8, 11), MovementKind::adjustment, 0, ConfirmationStatus::confirmed, std::nullopt,
               QStringLiteral("b9"), QStringLiteral("m2")),
      movement("mv4", day(2026, 8, 13), MovementKind::sale, -2, ConfirmationStatus::pending, QStringLiteral("sl2")),
      movement("mv5", day(2026, 8, 16), MovementKind::sale, -1),
  };
  // Lines meet movements through the line id. "sl1" and "sl2" have one, so they are not listed a
  // second time. "sl3" has none and is pending, so it becomes an unposted row; "sl4" has none
  // either but is confirmed, and gets no row. "sl5" is dated after the reference day.
  data.saleLines = {line<SaleLine>("sl1", day(2026, 8, 10), ConfirmationStatus::confirmed),
                    line<SaleLine>("sl2", day(2026, 8, 13), ConfirmationStatus::pending),
                    line<SaleLine>("sl3", day(2026, 8, 14), ConfirmationStatus::pending),
                    line<SaleLine>("sl4", day(2026, 8, 14), ConfirmationStatus::confirmed),
                    line<SaleLine>("sl5", day(2026, 8, 17), ConfirmationStatus::pending)};
  // "pl2" is rejected and has no movement, so it is also listed as unposted.
  data.purchaseLines = {line<PurchaseLine>("pl1", day(2026, 8, 12), ConfirmationStatus::confirmed),
                        line<PurchaseLine>("pl2", day(2026, 8, 9), ConfirmationStatus::rejected)};
  return snapshotOf(std::move(data));
}

TEST(DesktopRecords, TransactionsListMovementsThenUnpostedLinesNewestFirst) {
  const DesktopRecords records(tradeSnapshot(), RecordView::transactions);
  const auto& rows = records.rows();
  // The dates run from 14 down to 9 August, with movements and unposted lines merged into one
  // order.
  EXPECT_EQ(ids(rows), (Texts{"unposted:sl3", "mv4", "mv2", "mv3", "mv1", "unposted:pl2"}));

  // The cell and the amount differ for a pending movement: "mv4" shows "-2" but has a change of 0,
  // so the total leaves it out. A positive change is written with its plus sign. Unposted rows
  // take the line's own id as line id.
  const struct {
    const char* id;
    Texts cells;
    std::int64_t change;
    std::optional<QString> lineId;
  } cases[] = {
      {"mv1", {"2026-08-10", "REF-mv1", "Paracetamol", "B-b1", "sale", "-3", "Confirmed"}, -3, QStringLiteral("sl1")},
      {"mv2",
       {"2026-08-12", "REF-mv2", "Paracetamol", "B-b1", "purchase", "+10", "Confirmed"},
       10,
       QStringLiteral("pl1")},
      {"mv3", {"2026-08-11", "REF-mv3", "m2", "b9", "adjustment", "0", "Confirmed"}, 0, std::nullopt},
      {"mv4",
       {"2026-08-13", "REF-mv4", "Paracetamol", "B-b1", "sale", "-2", "pending (excluded)"},
       0,
       QStringLiteral("sl2")},
      {"unposted:sl3",
       {"2026-08-14", "LREF-sl3", "Paracetamol", "B-b1", "Sale record", "0 (not posted)", "pending (excluded)"},
       0,
       QStringLiteral("sl3")},
      {"unposted:pl2",
       {"2026-08-09", "LREF-pl2", "Paracetamol", "B-b1", "Purchase record", "0 (not posted)", "rejected (excluded)"},
       0,
       QStringLiteral("pl2")},
  };
  for (const auto& c : cases) {
    const DesktopRecord* row = find(rows, QString::fromLatin1(c.id));
    ASSERT_NE(row, nullptr) << c.id;
    EXPECT_EQ(texts(row->cells), c.cells) << c.id;
    EXPECT_EQ(row->amounts, (RecordAmounts{{AmountKey::change, c.change}})) << c.id;
    EXPECT_EQ(row->lineId, c.lineId) << c.id;
    EXPECT_EQ(row->reference, std::nullopt) << c.id;
  }
  // -3 + 10 + 0 from the confirmed movements makes 7; pending and rejected rows add 0.
  EXPECT_EQ(records.summaries(rows),
            (QList<RecordSummary>{{QStringLiteral("Confirmed quantity change"), QStringLiteral("7")}}));
  // The totals are those of the rows handed in, so a subset has its own.
  EXPECT_EQ(records.summaries({*find(rows, QStringLiteral("mv1"))}).at(0).value, "-3");
}

TEST(DesktopRecords, AHostedSaleShowsTheNumberTheServiceIssuedInPlaceOfItsProvisionalReference) {
  SnapshotData data;
  data.batches = {batch("b1", 10, day(2027, 6, 1))};
  Sale confirmed;
  confirmed.id = QStringLiteral("s1");
  confirmed.invoice = QStringLiteral("PROVISIONAL-SALE-one");
  confirmed.invoiceNumber = QStringLiteral("INV-2026/27-000003");
  confirmed.date = day(2026, 8, 10);
  // The copy takes over everything, so id, provisional invoice and issued number must be changed;
  // with the number left in place the second sale would count as confirmed too.
  Sale waiting = confirmed;
  waiting.id = QStringLiteral("s2");
  waiting.invoice = QStringLiteral("PROVISIONAL-SALE-two");
  waiting.invoiceNumber.reset();
  data.sales = {confirmed, waiting};
  data.stockMovements = {
      movement("mv1", day(2026, 8, 10), MovementKind::sale, -3, ConfirmationStatus::confirmed, QStringLiteral("sl1"))};
  // The movement has the provisional invoice text as its reference. Through that text the view
  // finds the sale, and with it the issued number, as no line "sl1" is in the snapshot.
  data.stockMovements[0].reference = confirmed.invoice;
  // This line's invoice id is still the default "s1", the sale that has a number. Its row
  // nevertheless keeps the provisional text, because the reference set below is what counts.
  data.saleLines = {line<SaleLine>("sl2", day(2026, 8, 11), ConfirmationStatus::pending)};
  data.saleLines[0].reference = waiting.invoice;
  const DesktopRecords records(snapshotOf(std::move(data)), RecordView::transactions);
  EXPECT_EQ(texts(find(records.rows(), QStringLiteral("mv1"))->cells).at(1), "INV-2026/27-000003");
  // Until the service answers, the provisional reference is all there is.
  EXPECT_EQ(texts(find(records.rows(), QStringLiteral("unposted:sl2"))->cells).at(1), "PROVISIONAL-SALE-two");
}

// A day of a signed-in shop: every record the service accepted is dated
// midnight, its sales numbered in the order it issued them; the list holds
// them as they reached this device. A purchase of the same day and a sale
// still waiting on the service share the day.
SnapshotData issuedDay() {
  SnapshotData data;
  data.batches = {batch("b1", 10, day(2027, 6, 1))};
  const DateTime midnight = day(2026, 8, 12);
  // The serials arrive out of order, so list order and issue order give different results: 2, 5,
  // 1, 4, 3 against 5, 4, 3, 2, 1.
  for (const int serial : {2, 5, 1, 4, 3}) {
    Sale issued = sale(QStringLiteral("s%1").arg(serial), midnight, QStringLiteral("Walk-in"), 100, 100);
    issued.invoice = QStringLiteral("PROVISIONAL-SALE-%1").arg(serial);
    issued.invoiceSerial = serial;
    issued.fiscalYear = QStringLiteral("2026/27");
    issued.invoiceNumber = QStringLiteral("INV-2026/27-%1").arg(serial, 6, 10, QLatin1Char('0'));
    data.sales.append(issued);
    StockMovement sold = movement(QStringLiteral("mv%1").arg(serial), midnight, MovementKind::sale, -1);
    // Ties the movement to its sale. With the default "REF-" reference it could not take the
    // sale's place in the order.
    sold.reference = issued.invoice;
    data.stockMovements.append(sold);
  }
  data.stockMovements.append(movement("bought", midnight, MovementKind::purchase, 10));
  // These two have no serial. "waiting" shares the day and shows where a sale without a number
  // goes; "yesterday" shows that the date still comes first.
  data.sales.append(sale("waiting", midnight, QStringLiteral("Walk-in"), 100, 0));
  data.sales.append(sale("yesterday", day(2026, 8, 11), QStringLiteral("Walk-in"), 100, 0));
  return data;
}

TEST(DesktopRecords, ADaysIssuedRecordsListNewestIssuedFirst) {
  // Within the day "waiting" leads, then the serials run down from 5 to 1. The purchase has no
  // serial either and comes before the numbered movements.
  const struct {
    RecordView view;
    Texts expected;
  } cases[] = {
      {RecordView::sales, {"waiting", "s5", "s4", "s3", "s2", "s1", "yesterday"}},
      // A sale's movement takes the sale's place; the rest keep theirs.
      {RecordView::transactions, {"bought", "mv5", "mv4", "mv3", "mv2", "mv1"}},
  };
  const SnapshotPtr shop = snapshotOf(issuedDay());
  for (const auto& c : cases) {
    EXPECT_EQ(ids(DesktopRecords(shop, c.view).rows()), c.expected) << toName(c.view).toStdString();
    // A search keeps the order (the first row, and the sales' last, do not match).
    EXPECT_EQ(ids(DesktopRecords(shop, c.view, {.search = QStringLiteral("INV-2026/27-00000")}).rows()),
              Texts(c.expected.begin() + 1, c.expected.end() - (c.view == RecordView::sales ? 1 : 0)))
        << toName(c.view).toStdString();
  }

  // The next sale the service issues, taken in by a write, lists first.
  const SnapshotPtr before = shop;
  // Reads the rows of the old snapshot before the write, so the new one follows a view that has
  // already been built. The sale at position 1 is the newest numbered one, right after "waiting".
  ASSERT_EQ(ids(DesktopRecords(before, RecordView::sales).rows()).at(1), "s5");
  SnapshotData data = issuedDay();
  // Copies the sale with serial 5, the second in arrival order, so date, customer and fiscal year
  // match and just the identity and the number change.
  Sale next = data.sales.at(1);
  next.id = QStringLiteral("s6");
  next.invoice = QStringLiteral("PROVISIONAL-SALE-6");
  next.invoiceSerial = 6;
  next.invoiceNumber = QStringLiteral("INV-2026/27-000006");
  PersistentList<Sale> sales = before->sales();
  sales.append(next);
  // Only the sales are replaced; the rest comes from the earlier snapshot. The new sale is last in
  // the list but must rank by its serial, behind "waiting" and ahead of "s5".
  const SnapshotPtr after = before->copyWith({.sales = sales});
  EXPECT_EQ(ids(DesktopRecords(after, RecordView::sales).rows()),
            (Texts{"waiting", "s6", "s5", "s4", "s3", "s2", "s1", "yesterday"}));

  // Without an issued number the day keeps its list order, as in the demo and local modes.
  SnapshotData local = issuedDay();
  // Takes off serial, fiscal year and number together, so nothing the service issued is left to
  // order by.
  for (qsizetype i = 0; i < local.sales.size(); ++i) {
    Sale unnumbered = local.sales.at(i);
    unnumbered.invoiceSerial.reset();
    unnumbered.fiscalYear.reset();
    unnumbered.invoiceNumber.reset();
    local.sales.replace(i, unnumbered);
  }
  // The day now reads in list order, 2, 5, 1, 4, 3, and "waiting" drops from first to last of its
  // day. "yesterday" stays at the end through its date.
  EXPECT_EQ(ids(DesktopRecords(snapshotOf(local), RecordView::sales).rows()),
            (Texts{"s2", "s5", "s1", "s4", "s3", "waiting", "yesterday"}));
  EXPECT_EQ(ids(DesktopRecords(snapshotOf(local), RecordView::transactions).rows()),
            (Texts{"mv2", "mv5", "mv1", "mv4", "mv3", "bought"}));
}

// A signed-in replica's lists hold what the journal brought in its order: every list of a day reads newest
// first, whatever the kind of record and whether the service numbered it.
TEST(DesktopRecords, ASignedInReplicasDayListsAsTheJournalBroughtItNewestFirst) {
  SnapshotData data = issuedDay();
  const DateTime midnight = day(2026, 8, 12);
  // Purchases have no serial, so their order here can come from the list position alone.
  for (const char* id : {"p1", "p2", "p3"}) {
    Purchase purchase;
    purchase.id = QLatin1String(id);
    purchase.invoice = QStringLiteral("PUR-") + QLatin1String(id);
    purchase.date = midnight;
    purchase.totalMinor = 100;
    data.purchases.append(purchase);
  }
  // Expense ids are made from the position in this list. The first two share the day and come out
  // reversed, "expense-1" before "expense-0", while "expense-2" follows through its earlier date.
  data.expenses = {Expense{midnight, 100}, Expense{midnight, 200}, Expense{day(2026, 8, 11), 300}};
  // Changes the rule for ties: the serials in this data no longer matter, and the day is read from
  // the end of the list backwards. Sales 2, 5, 1, 4, 3, "waiting" become "waiting", 3, 4, 1, 5, 2.
  data.inJournalOrder = true;
  const struct {
    RecordView view;
    Texts expected;
  } cases[] = {
      {RecordView::sales, {"waiting", "s3", "s4", "s1", "s5", "s2", "yesterday"}},
      {RecordView::transactions, {"bought", "mv3", "mv4", "mv1", "mv5", "mv2"}},
      {RecordView::purchases, {"p3", "p2", "p1"}},
      {RecordView::expenses, {"expense-1", "expense-0", "expense-2"}},
  };
  const SnapshotPtr shop = snapshotOf(data);
  for (const auto& c : cases) {
    EXPECT_EQ(ids(DesktopRecords(shop, c.view).rows()), c.expected) << toName(c.view).toStdString();
  }
  // A write keeps the order: what it appends is the newest of its day.
  PersistentList<Purchase> purchases = shop->purchases();
  // Only the id changes, so "p4" ties with the others on date and leads because it was appended
  // last. The snapshot made by copyWith has to keep the journal order flag for this.
  Purchase next = purchases.at(0);
  next.id = QStringLiteral("p4");
  purchases.append(next);
  EXPECT_EQ(ids(DesktopRecords(shop->copyWith({.purchases = purchases}), RecordView::purchases).rows()),
            (Texts{"p4", "p3", "p2", "p1"}));
}

TEST(DesktopRecords, TransactionTextsWaitUntilARowIsReadAndAgreeInAnyOrder) {
  const auto snapshot = tradeSnapshot();
  const DesktopRecords whole(snapshot, RecordView::transactions);
  // Asking for the table writes the texts of all rows, which gives a finished view to compare the
  // late ones with.
  whole.table();
  ASSERT_TRUE(whole.hasAllTexts());
  const QList<DesktopRecord>& expected = whole.rows();

  // The positions to read before the full list is asked for: none, the last, a mixed order with
  // position 3 twice, and all six.
  const struct {
    const char* name;
    std::vector<qsizetype> readFirst;
  } cases[] = {{"nothing", {}}, {"last", {5}}, {"out of order", {3, 0, 5, 3}}, {"every", {0, 1, 2, 3, 4, 5}}};
  for (const auto& c : cases) {
    // A fresh view for each case, since texts written for one case would hide a fault in the next.
    const DesktopRecords later(snapshot, RecordView::transactions);
    // Count, ids, totals and order are there without a text.
    EXPECT_FALSE(later.hasAllTexts()) << c.name;
    ASSERT_EQ(later.size(), expected.size()) << c.name;
    EXPECT_EQ(*later.idOf(0, RecordTable::id), QStringLiteral("unposted:sl3")) << c.name;
    EXPECT_EQ(later.summariesAt({0, 1, 2, 3, 4, 5}), whole.summaries(expected)) << c.name;
    // A row read alone must equal the same row of the finished view, whichever rows were read
    // before and also when it is read again.
    for (const qsizetype i : c.readFirst) EXPECT_EQ(later.row(i), expected.at(i)) << c.name << " " << i;
    // Reading single rows does not mark the view as finished, not even when all six were read.
    // Only the rows() call below does.
    EXPECT_FALSE(later.hasAllTexts()) << c.name;
    EXPECT_EQ(later.rows(), expected) << c.name;
    EXPECT_TRUE(later.hasAllTexts()) << c.name;
  }
  // A search given to the view writes its rows at once.
  EXPECT_TRUE(DesktopRecords(snapshot, RecordView::transactions, {.search = QStringLiteral("ref")}).hasAllTexts());
}

TEST(DesktopRecords, TransactionsWithinARangeAndFilteredByLine) {
  const auto snapshot = tradeSnapshot();
  // Both ends of the range are inclusive: "mv3" on the 11th and "mv4" on the 13th are in, "sl3" on
  // the 14th is out.
  const auto range = ReportRange::forPeriod(kToday, ReportingPeriod::custom, day(2026, 8, 11), day(2026, 8, 13));
  EXPECT_EQ(ids(DesktopRecords(snapshot, RecordView::transactions, {.range = range}).rows()),
            (Texts{"mv4", "mv2", "mv3"}));
  // A range reaching past the reference day still leaves later records out.
  ReportRange wide = range;
  // The end is set directly to a day long after the reference day. "mv5" on the 16th and "sl5" on
  // the 17th would lie inside this range, yet must not appear.
  wide.end = day(2026, 12, 31);
  EXPECT_EQ(ids(DesktopRecords(snapshot, RecordView::transactions, {.range = wide}).rows()),
            (Texts{"unposted:sl3", "mv4", "mv2", "mv3"}));
  EXPECT_EQ(ids(DesktopRecords(snapshot, RecordView::transactions, {.medicineId = QStringLiteral("m2")}).rows()),
            (Texts{"mv3"}));
}

SnapshotPtr salesSnapshot() {
  SnapshotData data;
  // The one sale with an issued number; "s2" has none and falls back to its own invoice text.
  Sale issued = sale("s1", day(2026, 8, 10), "Asha", 1000, 400);
  issued.invoiceNumber = QStringLiteral("INV-2026/27-000001");
  data.sales = {issued, sale("s2", day(2026, 8, 12), "Bikash", 500, 500),
                sale("s3", day(2026, 8, 16), "Later", 900, 0)};
  data.purchases = {Purchase{day(2026, 8, 5), 2000, "p1", "PUR-1"}, Purchase{day(2026, 8, 17), 100, "p2", "PUR-2"}};
  // "r2" and "r4" point at invoices the snapshot does not hold, to test the fallback texts. "r5"
  // is dated after the reference day, so it gets no row although its sale is listed. "r2" is also
  // the one return of m2.
  data.ledger = BusinessLedger(LedgerData{
      .returns = {ledgerReturn("r1", PartyKind::customer, "s1", day(2026, 8, 13), 300, 0),
                  ledgerReturn("r2", PartyKind::customer, "missing", day(2026, 8, 11), 200, 50, "m2"),
                  ledgerReturn("r3", PartyKind::supplier, "p1", day(2026, 8, 6), 500, 0),
                  ledgerReturn("r4", PartyKind::supplier, "gone", day(2026, 8, 4), 70, 70),
                  ledgerReturn("r5", PartyKind::customer, "s2", day(2026, 8, 18), 100, 100)},
  });
  return snapshotOf(std::move(data));
}

TEST(DesktopRecords, SalesListSalesAndCustomerReturnCreditsNewestFirst) {
  const DesktopRecords records(salesSnapshot(), RecordView::sales);
  const auto& rows = records.rows();
  // Sales and return credits are merged by date, from the 13th down to the 10th. "s3" and "r5" lie
  // after the reference day.
  EXPECT_EQ(ids(rows), (Texts{"return:r1", "s2", "return:r2", "s1"}));

  const DesktopRecord* issued = find(rows, QStringLiteral("s1"));
  // Outstanding is 1000 sold, less 400 paid, less the return of 300, so NPR 3.00. The revenue cell
  // stays at the full 1000, because the return has a row of its own.
  EXPECT_EQ(texts(issued->cells),
            (Texts{"2026-08-10", "INV-2026/27-000001", "Asha", "NPR 10.00", "NPR 4.00", "NPR 3.00"}));
  EXPECT_EQ(issued->reference, QStringLiteral("s1"));
  // A sale row has no medicine of its own, which is why a medicine filter drops it.
  EXPECT_EQ(issued->medicineId, std::nullopt);
  EXPECT_EQ(issued->amounts, (RecordAmounts{{AmountKey::money, 1000}}));
  EXPECT_EQ(find(rows, QStringLiteral("s2"))->cells.at(1), "S-s2");

  const DesktopRecord* credit = find(rows, QStringLiteral("return:r1"));
  // The credit shows the issued number and customer of its sale. Value and cash are negative, but
  // a cash part of zero is written without a sign.
  EXPECT_EQ(texts(credit->cells), (Texts{"2026-08-13", "Return credit · INV-2026/27-000001", "Asha", "-NPR 3.00",
                                         "NPR 0.00", "Applied to original invoice"}));
  EXPECT_EQ(credit->reference, QStringLiteral("s1"));
  EXPECT_EQ(credit->medicineId, QStringLiteral("m1"));
  EXPECT_EQ(credit->batchId, QStringLiteral("b1"));
  EXPECT_EQ(credit->amounts, (RecordAmounts{{AmountKey::money, -300}}));

  const DesktopRecord* orphan = find(rows, QStringLiteral("return:r2"));
  // With no sale to look up, the row shows the raw invoice id and "Not recorded" as the customer.
  EXPECT_EQ(texts(orphan->cells), (Texts{"2026-08-11", "Return credit · missing", "Not recorded", "-NPR 2.00",
                                         "-NPR 0.50", "Applied to original invoice"}));
  // The reference stays unset, as there is no sale for it to lead to.
  EXPECT_EQ(orphan->reference, std::nullopt);

  // 1000 + 500 from the sales, less 300 and 200 from the credits, makes 1000.
  EXPECT_EQ(records.summaries(rows),
            (QList<RecordSummary>{{QStringLiteral("Net sales entries"), QStringLiteral("NPR 10.00")}}));
}

TEST(DesktopRecords, SalesOutstandingCountsEveryReturnOfTheSale) {
  // A return after the reference day is not listed but still counts, as in the ledger.
  const auto snapshot = salesSnapshot();
  const LedgerView ledger(snapshot);
  const auto rows = DesktopRecords(snapshot, RecordView::sales).rows();
  for (const auto& s : snapshot->sales()) {
    // "s3" has no row, being dated after the reference day, so it is skipped here.
    if (const DesktopRecord* row = find(rows, s.id)) {
      EXPECT_EQ(row->cells.at(5), formatMoney(ledger.saleBalance(s))) << s.id.toStdString();
    }
  }
}

TEST(DesktopRecords, SalesUnderAMedicineFilterKeepOnlyThatMedicinesReturns) {
  const auto snapshot = salesSnapshot();
  // Just "r1" remains: "r2" is of m2, "r5" is too late, and the sales themselves belong to no
  // medicine.
  EXPECT_EQ(ids(DesktopRecords(snapshot, RecordView::sales, {.medicineId = QStringLiteral("m1")}).rows()),
            (Texts{"return:r1"}));
  // The fallback customer text can be searched like any recorded name.
  EXPECT_EQ(ids(DesktopRecords(snapshot, RecordView::sales, {.search = QStringLiteral(" not RECORDED ")}).rows()),
            (Texts{"return:r2"}));
}

TEST(DesktopRecords, PurchasesListPurchasesAndSupplierReturnCredits) {
  const DesktopRecords records(salesSnapshot(), RecordView::purchases);
  const auto& rows = records.rows();
  // The same merge for the supplier side: the 6th, 5th and 4th of August. Customer returns do not
  // show here, nor does "p2", which is dated the 17th.
  EXPECT_EQ(ids(rows), (Texts{"return:r3", "p1", "return:r4"}));
  EXPECT_EQ(texts(find(rows, QStringLiteral("p1"))->cells), (Texts{"2026-08-05", "PUR-1", "NPR 20.00"}));
  EXPECT_EQ(find(rows, QStringLiteral("p1"))->reference, QStringLiteral("p1"));
  const DesktopRecord* credit = find(rows, QStringLiteral("return:r3"));
  // Purchase rows have three columns, so the cash part of a return has no cell in this view.
  EXPECT_EQ(texts(credit->cells), (Texts{"2026-08-06", "Return credit · PUR-1", "-NPR 5.00"}));
  EXPECT_EQ(credit->reference, QStringLiteral("p1"));
  EXPECT_EQ(credit->batchId, QStringLiteral("b1"));
  const DesktopRecord* orphan = find(rows, QStringLiteral("return:r4"));
  EXPECT_EQ(orphan->cells.at(1), "Return credit · gone");
  EXPECT_EQ(orphan->reference, std::nullopt);
  // 2000 less the two credits of 500 and 70 makes 1430.
  EXPECT_EQ(records.summaries(rows).at(0),
            (RecordSummary{QStringLiteral("Net purchase entries"), QStringLiteral("NPR 14.30")}));
}

TEST(DesktopRecords, ExpensesShowReversalsAsSeparateNegativeRows) {
  SnapshotData data;
  // An expense has no id of its own here; its position in this list gives the row id and is what
  // reversals and labels refer to. Reordering the list would attach them to other expenses.
  data.expenses = {Expense{day(2026, 8, 1), 100}, Expense{day(2026, 8, 2), 200}, Expense{day(2026, 8, 3), 300},
                   Expense{day(2026, 8, 16), 400}};
  // "rv1" reverses the expense at position 2. "rv2" aims at position 0 but is dated after the
  // reference day. Labels are keyed by the position written as text.
  data.ledger = BusinessLedger(LedgerData{
      .reversals = {ExpenseReversal{"rv1", "Entered twice", 2, 300, day(2026, 8, 10)},
                    ExpenseReversal{"rv2", "Not yet", 0, 100, day(2026, 8, 20)}},
      .expenseLabels = {{QStringLiteral("0"), QStringLiteral("Rent · August")}},
  });
  const auto snapshot = snapshotOf(std::move(data));
  const DesktopRecords records(snapshot, RecordView::expenses);
  const auto& rows = records.rows();
  EXPECT_EQ(ids(rows), (Texts{"reversal:rv1", "expense-2", "expense-1", "expense-0"}));
  // Still "Confirmed", since the reversal "rv2" of this expense has not taken place by the
  // reference day.
  EXPECT_EQ(texts(find(rows, QStringLiteral("expense-0"))->cells),
            (Texts{"2026-08-01", "NPR 1.00", "Rent · August", "Confirmed"}));
  // An expense without a label gets the general description.
  EXPECT_EQ(texts(find(rows, QStringLiteral("expense-1"))->cells),
            (Texts{"2026-08-02", "NPR 2.00", "Legacy operating expense", "Confirmed"}));
  EXPECT_EQ(find(rows, QStringLiteral("expense-2"))->cells.at(3), "Original entry · later reversed");
  const DesktopRecord* reversal = find(rows, QStringLiteral("reversal:rv1"));
  // The row text counts expenses from 1, so position 2 reads as "expense 3".
  EXPECT_EQ(texts(reversal->cells), (Texts{"2026-08-10", "-NPR 3.00", "Entered twice", "Reversal of expense 3"}));
  EXPECT_EQ(reversal->amounts, (RecordAmounts{{AmountKey::money, -300}}));
  // 100 + 200 + 300 less the reversal of 300 makes 300. The original keeps its full amount,
  // because the reversal row takes it off; lowering both would count it twice.
  EXPECT_EQ(records.summaries(rows).at(0),
            (RecordSummary{QStringLiteral("Net operating expenses"), QStringLiteral("NPR 3.00")}));

  // A reversal outside the shown period still marks its expense.
  const auto range = ReportRange::forPeriod(kToday, ReportingPeriod::custom, day(2026, 8, 2), day(2026, 8, 3));
  const auto ranged = DesktopRecords(snapshot, RecordView::expenses, {.range = range}).rows();
  EXPECT_EQ(ids(ranged), (Texts{"expense-2", "expense-1"}));
  EXPECT_EQ(ranged.at(0).cells.at(3), "Original entry · later reversed");
}

SnapshotPtr partySnapshot() {
  SnapshotData data;
  // Purchase lines are owed to the supplier of their batch. "b1" belongs to sup1, while "b2" has
  // no supplier, so its share of the purchase ends up in the extra payables row.
  MedicineBatch supplied = batch("b1", 10, day(2027, 6, 1));
  supplied.supplierId = QStringLiteral("sup1");
  data.batches = {supplied, batch("b2", 5, day(2027, 6, 1))};
  // The id sup1 appears twice with different names, and the views differ: the payables show the
  // later name, "Shadowed", the payments the first, "Medico".
  data.suppliers = {DemoSupplier{"sup1", "Medico"}, DemoSupplier{"sup2", "Apex"}, DemoSupplier{"sup1", "Shadowed"}};
  data.purchases = {Purchase{day(2026, 8, 5), 1500, "p1", "PUR-1"}};
  // At the builder's unit price of 100, the lines split the purchase of 1500 into 1000 for sup1
  // and 500 without a supplier.
  data.purchaseLines = {line<PurchaseLine>("pl1", day(2026, 8, 5), ConfirmationStatus::confirmed, "b1", 10, "p1"),
                        line<PurchaseLine>("pl2", day(2026, 8, 5), ConfirmationStatus::confirmed, "b2", 5, "p1")};
  data.sales = {sale("s1", day(2026, 8, 10), "asha", 1000, 400), sale("s2", day(2026, 8, 11), "Bikash", 500, 0),
                sale("s3", day(2026, 8, 12), "asha", 250, 0), sale("s4", day(2026, 8, 16), "Later", 900, 0)};
  // "sp2" goes to a supplier and a purchase that are not recorded, "sp3" names no supplier, and
  // "sp4" is dated after the reference day.
  data.ledger = BusinessLedger(LedgerData{
      .parties = {Party{"c-reg", "Chandra", "9800000000", "Kathmandu", PartyKind::customer}},
      .payments = {payment("sp1", PartyKind::supplier, QStringLiteral("sup1"), "p1", 300, day(2026, 8, 6)),
                   payment("cp1", PartyKind::customer, QStringLiteral("c-reg"), "s2", 100, day(2026, 8, 7)),
                   payment("sp2", PartyKind::supplier, QStringLiteral("sup-x"), "gone", 100, day(2026, 8, 8)),
                   payment("sp3", PartyKind::supplier, std::nullopt, "p1", 50, day(2026, 8, 7)),
                   payment("sp4", PartyKind::supplier, QStringLiteral("sup1"), "p1", 10, day(2026, 8, 19))},
  });
  return snapshotOf(std::move(data));
}

TEST(DesktopRecords, CustomerBalancesFollowTheLedgerQueries) {
  const auto snapshot = partySnapshot();
  const LedgerView ledger(snapshot);
  const DesktopRecords records(snapshot, RecordView::customerBalances);
  const auto parties = ledger.parties(PartyKind::customer);
  const auto& rows = records.rows();
  ASSERT_EQ(rows.size(), parties.size());
  // Rows must follow the order of the ledger's own party list, with name, phone and balance taken
  // from the same party.
  for (qsizetype i = 0; i < rows.size(); ++i) {
    const std::int64_t balance = ledger.balance(parties.at(i));
    EXPECT_EQ(rows.at(i).id, parties.at(i).id);
    EXPECT_EQ(rows.at(i).cells, (QStringList{parties.at(i).name, parties.at(i).phone, formatMoney(balance)}));
    EXPECT_EQ(rows.at(i).amounts, (RecordAmounts{{AmountKey::money, balance}}));
  }
  // The two sales to "asha" are joined under the name: 1000 - 400 paid + 250 makes 850. The list
  // order ignores case, or "asha" would come after the capitalised names.
  EXPECT_EQ(texts(rows.at(0).cells), (Texts{"asha", "", "NPR 8.50"}));
  EXPECT_EQ(texts(rows.at(2).cells), (Texts{"Chandra", "9800000000", "NPR 0.00"}));
  EXPECT_EQ(records.summaries(rows).at(0),
            (RecordSummary{QStringLiteral("Customer receivables"), QStringLiteral("NPR 13.50")}));
}

TEST(DesktopRecords, SupplierPayablesEndWithPayablesWithoutSupplier) {
  const auto snapshot = partySnapshot();
  const LedgerView ledger(snapshot);
  const DesktopRecords records(snapshot, RecordView::supplierPayables);
  const auto& rows = records.rows();
  // Sorted by the names in use, "Apex" before "Shadowed", with the row for no supplier at the end.
  // The unrecorded "sup-x" gets no row.
  EXPECT_EQ(ids(rows), (Texts{"sup2", "sup1", "payables-without-supplier"}));
  // 1000 owed, less 300 and less 10, makes 690: the payment of 19 August already lowers the
  // balance, although the payments view does not list it yet.
  EXPECT_EQ(texts(rows.at(1).cells), (Texts{"Shadowed", "", "NPR 6.90"}));
  EXPECT_EQ(rows.at(1).amounts.value(AmountKey::money),
            ledger.balance(*ledger.party(PartyKind::supplier, QStringLiteral("sup1"))));
  // 500 from the line without a supplier, less the 50 of "sp3", makes 450.
  EXPECT_EQ(texts(rows.at(2).cells), (Texts{"No supplier recorded", "", "NPR 4.50"}));
  EXPECT_EQ(records.summaries(rows).at(0),
            (RecordSummary{QStringLiteral("Supplier payables"), QStringLiteral("NPR 11.40")}));

  // Nothing owed without a supplier: no extra row.
  const auto settled =
      snapshot->copyWith({.ledger = snapshot->ledger().copyWith(
                              {.payments = QList<LedgerPayment>{
                                   payment("sp9", PartyKind::supplier, std::nullopt, "p1", 500, day(2026, 8, 7))}})});
  // The replacement payments cover the 500 without a supplier in full, so that row goes away.
  // Recorded suppliers stay listed, even "sup2", to which nothing is owed.
  EXPECT_EQ(ids(DesktopRecords(settled, RecordView::supplierPayables).rows()), (Texts{"sup2", "sup1"}));
}

TEST(DesktopRecords, SupplierPaymentsInLedgerOrder) {
  const DesktopRecords records(partySnapshot(), RecordView::supplierPayments);
  const auto& rows = records.rows();
  // The order is that of the ledger and not by date: "sp2" on the 8th precedes "sp3" on the 7th.
  // The customer payment and the one of 19 August are left out.
  EXPECT_EQ(ids(rows), (Texts{"sp1", "sp2", "sp3"}));
  EXPECT_EQ(texts(rows.at(0).cells), (Texts{"2026-08-06", "Medico", "PUR-1", "NPR 3.00"}));
  // Supplier and purchase fall back to their raw ids when they are not recorded.
  EXPECT_EQ(texts(rows.at(1).cells), (Texts{"2026-08-08", "sup-x", "gone", "NPR 1.00"}));
  EXPECT_EQ(texts(rows.at(2).cells), (Texts{"2026-08-07", "No supplier", "PUR-1", "NPR 0.50"}));
  // Unlike the return credits in the sales and purchases views, this row keeps its reference even
  // though no such purchase is recorded.
  EXPECT_EQ(rows.at(1).reference, QStringLiteral("gone"));
  EXPECT_EQ(records.summaries(rows).at(0),
            (RecordSummary{QStringLiteral("Cash paid to suppliers"), QStringLiteral("NPR 4.50")}));
}

TEST(DesktopRecords, ReturnsOfBothKindsInLedgerOrder) {
  const DesktopRecords records(salesSnapshot(), RecordView::returns);
  const auto& rows = records.rows();
  // Ledger order again, with both kinds in one list. "r5" is left out for its date.
  EXPECT_EQ(ids(rows), (Texts{"r1", "r2", "r3", "r4"}));
  EXPECT_EQ(texts(rows.at(0).cells), (Texts{"2026-08-13", "Sales return", "Paracetamol", "2", "NPR 3.00", "NPR 0.00"}));
  EXPECT_EQ(texts(rows.at(1).cells), (Texts{"2026-08-11", "Sales return", "m2", "2", "NPR 2.00", "NPR 0.50"}));
  EXPECT_EQ(rows.at(2).cells.at(1), "Purchase return");
  // Values are positive in this view, whereas the sales view enters the same return as -200. The
  // cash part is a second amount with its own total.
  EXPECT_EQ(rows.at(1).amounts, (RecordAmounts{{AmountKey::money, 200}, {AmountKey::refund, 50}}));
  EXPECT_EQ(rows.at(1).medicineId, QStringLiteral("m2"));
  // 300 + 200 + 500 + 70 makes 1070, and the cash parts 50 + 70 make 120.
  EXPECT_EQ(records.summaries(rows),
            (QList<RecordSummary>{{QStringLiteral("Return value"), QStringLiteral("NPR 10.70")},
                                  {QStringLiteral("Cash refund component"), QStringLiteral("NPR 1.20")}}));
}

TEST(DesktopRecords, SummariesSumWideAndFormatByKind) {
  const auto snapshot = snapshotOf({});
  const auto max = std::numeric_limits<std::int64_t>::max();
  // Rows made by hand, to reach sums that 64-bit signed integers cannot hold. The third has no
  // amounts and must count as zero.
  const QList<DesktopRecord> rows{
      DesktopRecord{.id = "a", .amounts = {{AmountKey::money, max}, {AmountKey::physical, max}}},
      DesktopRecord{.id = "b", .amounts = {{AmountKey::money, max}, {AmountKey::physical, max}}},
      DesktopRecord{.id = "c"},
  };
  EXPECT_EQ(DesktopRecords(snapshot, RecordView::sales).summaries(rows).at(0).value, formatMoneyTotal({max, max}));
  // Twice the largest 64-bit value comes out exactly, without wrapping or stopping at the limit.
  // No row has a sellable amount, so that total is 0.
  EXPECT_EQ(texts({DesktopRecords(snapshot, RecordView::stock).summaries(rows).at(0).value,
                   DesktopRecords(snapshot, RecordView::stock).summaries(rows).at(1).value}),
            (Texts{"18446744073709551614", "0"}));
  const auto stockTotals = DesktopRecords(stockSnapshot(), RecordView::stock);
  // Physical is 6 + 0 + 4 + 7 + 5 = 22. It splits into 18 sellable and 4 expired units.
  EXPECT_EQ(stockTotals.summaries(stockTotals.rows()),
            (QList<RecordSummary>{{QStringLiteral("Physical units"), QStringLiteral("22")},
                                  {QStringLiteral("Sellable units"), QStringLiteral("18")},
                                  {QStringLiteral("Expired units"), QStringLiteral("4")}}));
  // Even with no rows the total is written, as zero in the currency.
  EXPECT_EQ(DesktopRecords(snapshot, RecordView::customerBalances).summaries({}).at(0).value, "NPR 0.00");
}

TEST(DesktopRecords, SearchLowerCasesBeyondAscii) {
  SnapshotData data;
  data.sales = {sale("s1", day(2026, 8, 10), QStringLiteral("ÉMILE Ørsted"), 100, 100),
                sale("s2", day(2026, 8, 11), QStringLiteral("Emile"), 100, 100)};
  const auto snapshot = snapshotOf(std::move(data));
  // Case is folded for accented letters too, but accents are kept: "EMILE" finds "Emile" and not
  // "ÉMILE". The no-break space counts as an outer blank and is trimmed.
  const struct {
    QString search;
    Texts ids;
  } cases[] = {
      {QStringLiteral("émile ø"), {"s1"}},
      {QStringLiteral("\u00A0EMILE"), {"s2"}},
      {QStringLiteral("ØRSTED"), {"s1"}},
      {QStringLiteral("\u017F"), {}},  // long s lower-cases to itself, never to "s"
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ids(DesktopRecords(snapshot, RecordView::sales, {.search = c.search}).rows()), c.ids)
        << c.search.toStdString();
  }
}

TEST(DesktopRecords, APreparedSearchKeepsWhatTheViewsOwnSearchKeeps) {
  SnapshotData data;
  data.sales = {sale("s1", day(2026, 8, 10), QStringLiteral("ÉMILE Ørsted"), 100, 100),
                sale("s2", day(2026, 8, 11), QStringLiteral("Emile"), 250, 0),
                sale("s3", day(2026, 8, 12), QStringLiteral("Nora"), 300, 300)};
  const auto snapshot = snapshotOf(std::move(data));
  const DesktopRecords all(snapshot, RecordView::sales);
  // The texts cover outer blanks with capitals, a letter beyond ASCII, part of an amount, the
  // empty search that keeps all rows, and one that keeps none.
  for (const QString& text : {QStringLiteral("  EMILE "), QStringLiteral("ø"), QStringLiteral("npr 2.5"),
                              QStringLiteral(""), QStringLiteral("zzz")}) {
    const RecordSearch search(text);
    std::vector<qsizetype> kept;
    // Filters a finished, unsearched view by hand. The kept positions are needed again for the
    // totals.
    for (qsizetype i = 0; i < all.rows().size(); ++i) {
      if (search.matches(all.rows().at(i))) kept.push_back(i);
    }
    const DesktopRecords searched(snapshot, RecordView::sales, {.search = text});
    Texts keptIds;
    for (const qsizetype i : kept) keptIds.push_back(all.rows().at(i).id.toStdString());
    EXPECT_EQ(keptIds, ids(searched.rows())) << text.toStdString();
    // Totals over positions equal totals over the rows themselves.
    EXPECT_EQ(all.summariesAt(kept), all.summaries(searched.rows())) << text.toStdString();
  }
  EXPECT_EQ(RecordSearch(QStringLiteral(" \u00A0MiXeD ")).needle(), QStringLiteral("mixed"));
  // A search of blanks is empty after trimming.
  EXPECT_TRUE(RecordSearch(QStringLiteral("  ")).isEmpty());
}

TEST(DesktopRecords, RowsThatShareTextsKeepTheirOwn) {
  // Equal ids and references in separate buffers and in shared ones, and a
  // batch whose records name different medicines.
  SnapshotData data;
  data.batches = {batch("b1", 10, day(2027, 6, 1))};
  const auto named = [](const char* id, const char* name) {
    Medicine medicine;
    medicine.id = QString::fromLatin1(id);
    medicine.name = QString::fromLatin1(name);
    return medicine;
  };
  data.medicines = {named("m1", "Paracetamol"), named("m2", "Ibuprofen")};
  const QString shared = QStringLiteral("INV-1");
  // The four rows mix equal texts in one buffer with equal texts in separate buffers. "b" uses
  // batch b1 but names m2, and "d" names a batch the snapshot does not hold. A text reused by
  // batch alone or by buffer alone would give one of them a wrong cell.
  const struct {
    const char* id;
    QString batchId;
    const char* medicineId;
    QString reference;
  } made[] = {
      {"a", QStringLiteral("b1"), "m1", shared},
      {"b", QString::fromLatin1("b1"), "m2", QString::fromLatin1("INV-1")},
      {"c", QStringLiteral("b1"), "m1", QStringLiteral("INV-2")},
      {"d", QStringLiteral("b9"), "m2", shared},
  };
  QList<StockMovement> movements;
  for (const auto& m : made) {
    StockMovement next =
        movement(QString::fromLatin1(m.id), day(2026, 8, 10), MovementKind::sale, -1, ConfirmationStatus::confirmed,
                 std::nullopt, m.batchId, QString::fromLatin1(m.medicineId));
    // Replaces the builder's reference, which is unique to each id, so that rows can share one.
    next.reference = m.reference;
    movements.append(next);
  }
  data.stockMovements = movements;
  const DesktopRecords records(snapshotOf(std::move(data)), RecordView::transactions);
  const auto& rows = records.rows();
  // All four have the same date and no issued number, so list order holds, and position i below
  // matches the i-th expectation.
  ASSERT_EQ(ids(rows), (Texts{"a", "b", "c", "d"}));
  // Reference, medicine and batch of each row. The medicine follows the movement and not its
  // batch: rows "a" and "b" share b1 but differ in medicine.
  const Texts expected[] = {{"INV-1", "Paracetamol", "B-b1"},
                            {"INV-1", "Ibuprofen", "B-b1"},
                            {"INV-2", "Paracetamol", "B-b1"},
                            {"INV-1", "Ibuprofen", "b9"}};
  for (qsizetype i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(texts(rows.at(i).cells.mid(1, 3)), expected[i]) << i;
    // Reading by position and reading the whole list must give equal rows.
    EXPECT_EQ(records.row(i), rows.at(i)) << i;
  }
  for (const char* text : {"inv-1", "ibu", "b-b1", "b9", "zzz"}) {
    const RecordSearch search(QString::fromLatin1(text));
    for (qsizetype i = 0; i < rows.size(); ++i) {
      // Matching by position must agree with matching the written row. The texts hit a shared
      // reference, one of the two medicines, a batch number, a raw batch id, and nothing.
      EXPECT_EQ(records.matches(i, search), search.matches(rows.at(i))) << text << " " << i;
    }
  }
}

}  // namespace desktop_records_test
