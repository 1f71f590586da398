/*
 * Checks how parties, balances, return quotes and purchase reminders are derived by reading a
 * snapshot's records together with its ledger. Each test fills a SnapshotData, sets its ledger
 * last, freezes both with DashboardSnapshot::create and then queries the result, so later changes
 * to the data need a new snapshot. Where a bulk answer and a single lookup exist for the same
 * figure, the tests compare the two as well as checking fixed numbers. Most expectations turn on
 * the reference day: what lies after it is left out of some answers and kept in others.
 */
#include "core/queries/ledger_view.h"

#include <gtest/gtest.h>

#include "core/records/business_ledger.h"
#include "core/support/errors.h"

using namespace carvelo;

namespace ledger_view_test {

DateTime on(int year, int month, int day) { return DateTime::utc(year, month, day); }

const DateTime kToday = on(2026, 11, 10);

SnapshotData dataOn(const DateTime& referenceDate) {
  SnapshotData data;
  data.referenceDate = referenceDate;
  return data;
}

// The default date lies before the reference day used in these tests, so a sale counts unless a
// test passes a later date.
Sale sale(const QString& id, const QString& customer, std::int64_t total, std::int64_t paid,
          const DateTime& date = on(2026, 11, 1)) {
  Sale s;
  s.id = id;
  s.customer = customer;
  s.totalMinor = total;
  s.paidMinor = paid;
  s.date = date;
  return s;
}

MedicineBatch batch(const QString& id, const std::optional<QString>& supplierId) {
  MedicineBatch b;
  b.id = id;
  b.supplierId = supplierId;
  return b;
}

template <typename Line>
Line line(const QString& id, const QString& invoiceId, const QString& batchId, std::int64_t quantity,
          std::int64_t unitPrice, std::int64_t discount = 0, const DateTime& date = on(2026, 11, 1)) {
  Line l;
  l.id = id;
  l.invoiceId = invoiceId;
  l.batchId = batchId;
  l.quantity = quantity;
  l.unitPriceMinor = unitPrice;
  l.discountMinor = discount;
  l.date = date;
  return l;
}

// Returns one unit, dated on the reference day. The id joins sale and line, so two returns of the
// same line get the same id unless the caller changes it.
LedgerReturn customerReturn(const QString& saleId, std::int64_t amount, std::int64_t cash,
                            const QString& lineId = "l") {
  return LedgerReturn{"r-" + saleId + lineId, lineId, "m",    "b",  saleId, "x",
                      PartyKind::customer,    1,      amount, cash, false,  kToday};
}

// Joins id and name so that one list comparison checks identity, chosen name and order together.
QStringList namesOf(const QList<Party>& parties) {
  QStringList names;
  for (const auto& party : parties) names << party.id + "=" + party.name;
  return names;
}

// Names sort without regard to case, which puts anil first and zed last. The cut-off is the whole
// day: s5 at 23:59 counts although the reference time is 08:00, while s4 on the next day yields no
// customer.
TEST(LedgerView, CustomersAreDerivedFromSalesUpToTheDayAndOverriddenByRegisteredParties) {
  SnapshotData data = dataOn(DateTime::wallClock(2026, 11, 10, 8, 0));
  data.sales = {sale("s1", "zed", 0, 0),
                sale("s2", "Asha", 0, 0),
                sale("s3", "Bina", 0, 0),
                sale("s4", "Later", 0, 0, DateTime::wallClock(2026, 11, 11)),
                sale("s5", "Bina B", 0, 0, DateTime::wallClock(2026, 11, 10, 23, 59)),
                sale("s6", "Chandra", 0, 0)};
  LedgerData ledger;
  // s3 and s5 share one customer id under two names. The customer is listed once, as Bina B, the
  // name on the later sale.
  ledger.saleCustomers = {{"s3", "c-bina"}, {"s5", "c-bina"}, {"s6", "c-chandra"}};
  // c-bina is registered only as a supplier, so that record must not rename the customer with the
  // same id. c-chandra is a customer record and does replace the name on the sale, and c-new is
  // listed without having any sale.
  ledger.parties = {{"c-chandra", "Chandra K", "98", "Ktm", PartyKind::customer},
                    {"c-bina", "Supplier Bina", "", "", PartyKind::supplier},
                    {"c-new", "anil", "", "", PartyKind::customer}};
  data.ledger = BusinessLedger(ledger);
  const LedgerView view(DashboardSnapshot::create(data));

  const QList<Party> customers = view.parties(PartyKind::customer);
  EXPECT_EQ(namesOf(customers), (QStringList{"c-new=anil", legacyCustomerId("Asha") + "=Asha", "c-bina=Bina B",
                                             "c-chandra=Chandra K", legacyCustomerId("zed") + "=zed"}));
  EXPECT_EQ(customers.at(3), (Party{"c-chandra", "Chandra K", "98", "Ktm", PartyKind::customer}));

  // The lookup of one id agrees with the list.
  for (const auto& party : customers) EXPECT_EQ(view.party(PartyKind::customer, party.id), party);
  EXPECT_FALSE(view.party(PartyKind::customer, legacyCustomerId("Later")));
  EXPECT_EQ(view.party(PartyKind::supplier, "c-bina")->name, "Supplier Bina");
}

// A registered supplier record replaces the listed name of the same id, so s3 sorts as Annapurna
// instead of Old Name. The order ignores case, otherwise Himal would still precede nepal but only
// by luck of its capital.
TEST(LedgerView, SuppliersComeFromTheSupplierList) {
  SnapshotData data = dataOn(kToday);
  data.suppliers = {{"s1", "nepal"}, {"s2", "Himal"}, {"s3", "Old Name"}};
  LedgerData ledger;
  ledger.parties = {{"s3", "Annapurna", "1", "", PartyKind::supplier}};
  data.ledger = BusinessLedger(ledger);
  const LedgerView view(DashboardSnapshot::create(data));
  EXPECT_EQ(namesOf(view.parties(PartyKind::supplier)), (QStringList{"s3=Annapurna", "s2=Himal", "s1=nepal"}));
  EXPECT_EQ(view.party(PartyKind::supplier, "s1"), (Party{"s1", "nepal", "", "", PartyKind::supplier}));
  EXPECT_FALSE(view.party(PartyKind::customer, "s1"));
}

TEST(LedgerView, SalesOfCustomerMatchesCustomerIdForAnyName) {
  // Names that stress the decoding of walk-in ids: empty, non-ASCII, an
  // emoji, a lone surrogate, and substitute characters.
  const QString lone = QString(QChar(0xD800)) + "x";
  const QStringList names{
      "",   "Asha", "asha", QString::fromUtf8("राम"), QString::fromUtf8("😀 Ö"), lone, QString(QChar(0xFFFD)) + "x",
      "?x", "Asha "};
  SnapshotData data = dataOn(kToday);
  for (qsizetype i = 0; i < names.size(); ++i) {
    // The id is the index, which the link below relies on. The dates run from 2020 to 2028, so the
    // last two sales lie after the reference day and must still be found: this lookup does not
    // filter by date.
    data.sales.append(sale(QString::number(i), names.at(i), 0, 0, on(2020 + int(i), 1, 1)));
  }
  LedgerData ledger;
  // Links the sale named Asha to the walk-in id of asha. That id must then return sales 1 and 2,
  // and the id made from Asha must not return sale 1.
  ledger.saleCustomers = {{"1", legacyCustomerId("asha")}};
  data.ledger = BusinessLedger(ledger);
  const LedgerView view(DashboardSnapshot::create(data));

  // These targets include ids that may match no sale or may not decode, and the loop adds the id
  // of each sale in the data.
  QStringList targets{"legacy-customer:", "legacy-customer:QXNoYQ", "legacy-customer:!!!!", "c1"};
  for (const auto& s : data.sales) targets << view.customerId(s);
  for (const auto& target : targets) {
    // The expected indexes come from comparing customerId of each sale with the target, so
    // salesOfCustomer may take a shortcut but must give the same sales in the same order.
    QList<qsizetype> expected;
    for (qsizetype i = 0; i < data.sales.size(); ++i) {
      if (view.customerId(data.sales.at(i)) == target) expected << i;
    }
    EXPECT_EQ(view.salesOfCustomer(target), expected) << target.toStdString();
  }
}

TEST(LedgerView, SaleBalances) {
  SnapshotData data = dataOn(kToday);
  data.sales = {sale("paid", "A", 1000, 1000), sale("open", "A", 1000, 700),
                sale("future", "A", 400, 0, on(2027, 1, 1)), sale("over", "A", 100, 500)};
  LedgerData ledger;
  // The two customer returns on the sale add up. The supplier return carries the same invoice id,
  // and its 999 must not reach the sale's figures, which are kept apart by party kind.
  ledger.returns = {customerReturn("open", 500, 200), customerReturn("open", 0, 0, "l2"),
                    LedgerReturn{"sup", "l", "m", "b", "open", "x", PartyKind::supplier, 1, 999, 999, false, kToday}};
  data.ledger = BusinessLedger(ledger);
  const auto snapshot = DashboardSnapshot::create(data);
  const LedgerView view(snapshot);

  EXPECT_EQ(view.saleBalance(snapshot->sales().at(0)), 0);
  EXPECT_EQ(view.saleBalance(snapshot->sales().at(1)), 0);  // 300 + 200 - 500
  EXPECT_EQ(view.refunded("open"), 200);
  EXPECT_EQ(view.returned("open"), 500);
  EXPECT_EQ(view.saleBalance(snapshot->sales().at(2)), 400);  // its date is not tested
  EXPECT_EQ(view.saleBalance(snapshot->sales().at(3)), 0);    // never below zero

  // This sale is not in the snapshot; its balance comes from the record passed in. The open amount
  // of 9100000000000000 is capped at 9000000000000000.
  Sale huge = sale("huge", "A", 9100000000000000LL, 0);
  EXPECT_EQ(view.saleBalance(huge), 9000000000000000LL);
}

TEST(LedgerView, CustomerBalancesAndReceivables) {
  SnapshotData data = dataOn(kToday);
  data.sales = {sale("s1", "Asha", 100, 0), sale("s2", "Asha", 250, 50), sale("s3", "Asha", 400, 0, on(2026, 11, 11)),
                sale("s4", "Bina", 70, 0), sale("s5", "Asha", 60, 0)};
  LedgerData ledger;
  // s5 carries the name Asha but is linked to c1, so its 60 belongs to the registered customer and
  // not to the walk-in one.
  ledger.saleCustomers = {{"s5", "c1"}};
  ledger.parties = {{"c1", "Registered", "", "", PartyKind::customer}};
  data.ledger = BusinessLedger(ledger);
  const LedgerView view(DashboardSnapshot::create(data));

  // s1 leaves 100 open and s2 leaves 250 - 50 = 200. s3 is dated one day after the reference day
  // and adds nothing.
  EXPECT_EQ(view.balance(Party{legacyCustomerId("Asha"), "Asha", "", "", PartyKind::customer}), 300);
  EXPECT_EQ(view.balance(Party{"c1", "Registered", "", "", PartyKind::customer}), 60);
  // The sum over customers is 300 for Asha, 70 for Bina and 60 for c1.
  EXPECT_EQ(view.receivables(), 430);

  // One pass gives every customer's balance, kept for the snapshot.
  const QHash<QString, std::int64_t>& all = view.customerBalances();
  for (const Party& party : view.parties(PartyKind::customer)) {
    EXPECT_EQ(all.value(party.id, 0), view.balance(party)) << party.id.toStdString();
  }
  EXPECT_EQ(all.value(legacyCustomerId("Asha")), 300) << "the sale after the day is left out";
  EXPECT_EQ(&view.customerBalances(), &all) << "built once per snapshot";
}

TEST(LedgerView, PurchaseBalancesPerSupplier) {
  SnapshotData data = dataOn(kToday);
  data.suppliers = {{"sup", "Himal"}};
  // A purchase line has no supplier of its own; it gets one through its batch. The three batches
  // cover a listed supplier, no supplier and a supplier id absent from the list.
  data.batches = {batch("b-sup", QString("sup")), batch("b-none", std::nullopt), batch("b-other", QString("unlisted"))};
  data.purchases = {Purchase{on(2026, 10, 1), 0, "p1", "P1"}, Purchase{on(2026, 12, 1), 0, "p-future", "PF"}};
  auto pending = line<PurchaseLine>("l5", "p1", "b-sup", 9, 9);
  pending.status = ConfirmationStatus::rejected;
  // Only l1 counts towards sup on p1, as 10 * 30 = 300. l4 is dated after the day and l5 is
  // rejected. l3 names a batch that does not exist and belongs to no group, not even the one
  // without a supplier, whose total stays at l2's 100.
  data.purchaseLines = {line<PurchaseLine>("l1", "p1", "b-sup", 10, 30),
                        line<PurchaseLine>("l2", "p1", "b-none", 5, 20),
                        line<PurchaseLine>("l3", "p1", "missing", 5, 20),
                        line<PurchaseLine>("l4", "p1", "b-sup", 1, 1000, 0, on(2026, 11, 11)),
                        pending,
                        line<PurchaseLine>("l6", "p1", "b-other", 2, 50),
                        line<PurchaseLine>("l7", "p-future", "b-sup", 1, 100)};
  LedgerData ledger;
  // pay2 is dated after the reference day and still lowers the balance, unlike a late purchase
  // line. pay3 has the customer kind, so its 1000 is ignored although purchase and supplier match.
  ledger.payments = {{"pay1", "p1", QString("sup"), 40, kToday, PartyKind::supplier},
                     {"pay2", "p1", std::nullopt, 30, on(2027, 1, 1), PartyKind::supplier},
                     {"pay3", "p1", QString("sup"), 1000, kToday, PartyKind::customer}};
  // A return lowers the debt by its amount less the cash already received, so r1 takes off 30 - 10
  // = 20. The batch of r2 does not exist, and its 20 is taken from the group without a supplier.
  ledger.returns = {LedgerReturn{"r1", "l1", "m", "b-sup", "p1", "x", PartyKind::supplier, 1, 30, 10, false, kToday},
                    LedgerReturn{"r2", "l2", "m", "gone", "p1", "x", PartyKind::supplier, 1, 20, 0, false, kToday}};
  data.ledger = BusinessLedger(ledger);
  const LedgerView view(DashboardSnapshot::create(data));

  EXPECT_EQ(view.supplierPurchaseTotal("p1", QString("sup")), 300);
  EXPECT_EQ(view.supplierPurchaseTotal("p1", std::nullopt), 100);
  EXPECT_EQ(view.supplierPurchaseBalance("p1", QString("sup")), 240);  // 300 - 40 - 20
  EXPECT_EQ(view.supplierPurchaseBalance("p1", std::nullopt), 50);     // 100 - 30 - 20
  EXPECT_EQ(view.supplierPurchaseBalance("p1", QString("unlisted")), 100);
  // Asked for directly, a purchase dated after the reference day still reports its balance; only
  // the supplier's overall balance leaves it out.
  EXPECT_EQ(view.supplierPurchaseBalance("p-future", QString("sup")), 100);
  EXPECT_EQ(view.supplierPurchaseBalances(QString("sup")).value("p1"), 240);

  EXPECT_EQ(view.balance(Party{"sup", "Himal", "", "", PartyKind::supplier}),
            240);  // future purchase left out
  EXPECT_EQ(view.unattributedPayables(), 50);
  // Only suppliers among the parties count; "unlisted" is none of them.
  EXPECT_EQ(view.payables(), 290);
}

// The line is worth 3 * 40 - 20 = 100, which does not divide by three. Returning it unit by unit
// rounds down to 33 and 33, and the last unit takes the remaining 34, so the parts add up to the
// line value.
TEST(LedgerView, ReturnQuoteSplitsTheLineValueExactly) {
  SnapshotData data = dataOn(kToday);
  data.sales = {sale("s", "A", 100, 100)};
  const auto l = line<SaleLine>("l", "s", "b", 3, 40, 20);
  QList<std::int64_t> parts;
  for (int i = 0; i < 3; ++i) {
    // A snapshot does not see later changes to the data, so it is built again in each round to let
    // the quote count the returns recorded before it.
    const auto snapshot = DashboardSnapshot::create(data);
    const ReturnQuote quote(*snapshot, l, PartyKind::customer, 1);
    EXPECT_EQ(quote.remainingQuantity(), 3 - i);
    EXPECT_EQ(quote.cashMinor(), quote.amountMinor());  // fully paid: all cash
    EXPECT_EQ(quote.creditMinor(), 0);
    parts << quote.amountMinor();
    LedgerData ledger;
    ledger.returns = data.ledger.returns();
    ledger.returns.append(customerReturn("s", quote.amountMinor(), quote.cashMinor()));
    // customerReturn would give all three returns the same id, because sale and line are the same
    // each time.
    ledger.returns.last().id = QString::number(i);
    data.ledger = BusinessLedger(ledger);
  }
  EXPECT_EQ(parts, (QList<std::int64_t>{33, 33, 34}));

  // Huge lines are valued without overflow.
  auto big = line<SaleLine>("big", "none", "b", 1000000, 100000000);
  const ReturnQuote whole(*DashboardSnapshot::create(dataOn(kToday)), big, PartyKind::customer, 999999);
  EXPECT_EQ(whole.amountMinor(), 99999900000000LL);
  EXPECT_EQ(whole.cashMinor(), whole.amountMinor());  // no such sale: nothing open
}

// The amount returned first cancels what is still owed, and only the rest is paid in cash. With
// 300 open, three units at 100 are all credit, while four units worth 400 give 300 credit and 100
// cash.
TEST(LedgerView, ReturnQuoteSettlesTheOpenBalanceFirst) {
  SnapshotData data = dataOn(kToday);
  data.sales = {sale("s", "A", 300, 0)};
  data.batches = {batch("b", QString("sup"))};
  // No Purchase record is added: this line, with its batch naming the supplier, is enough to open
  // 10 * 10 = 100 on the purchase.
  data.purchaseLines = {line<PurchaseLine>("pl", "p", "b", 10, 10)};
  const auto snapshot = DashboardSnapshot::create(data);
  const auto saleLine = line<SaleLine>("l", "s", "b", 5, 100);

  const ReturnQuote credit(*snapshot, saleLine, PartyKind::customer, 3);
  EXPECT_EQ(credit.amountMinor(), 300);
  EXPECT_EQ(credit.cashMinor(), 0);
  const ReturnQuote mixed(*snapshot, saleLine, PartyKind::customer, 4);
  EXPECT_EQ(mixed.cashMinor(), 100);
  EXPECT_EQ(mixed.creditMinor(), 300);

  // A supplier return against the purchase's open 100.
  const ReturnQuote supplier(*snapshot, line<PurchaseLine>("pl", "p", "b", 10, 10), PartyKind::supplier, 10);
  EXPECT_EQ(supplier.amountMinor(), 100);
  EXPECT_EQ(supplier.cashMinor(), 0);

  // The line has 5 units and no returns, so the accepted quantities are 1 to 5. Zero is refused
  // with the same message as one unit too many.
  for (const std::int64_t quantity : {0LL, 6LL}) {
    try {
      ReturnQuote(*snapshot, saleLine, PartyKind::customer, quantity);
      // Reached only when the constructor did not throw, which is a failure for both quantities.
      ADD_FAILURE() << quantity;
    } catch (const ArgumentError& error) {
      EXPECT_EQ(error.message(), "Return quantity exceeds the remaining original quantity.");
    }
  }
}

// A reminder falls due one year after the sale and opens three months before that. Reminders keep
// the order of the sales list, so the indexes below follow the sales as they are added, including
// the one dated after the day.
TEST(LedgerView, PurchaseReminders) {
  SnapshotData data = dataOn(DateTime::wallClock(2026, 11, 10, 18, 0));
  data.sales = {sale("leap", "Asha", 0, 0, on(2024, 2, 29)),
                sale("edge", "Bina", 0, 0, on(2026, 2, 10)),   // remindFrom 2026-11-10
                sale("early", "Bina", 0, 0, on(2026, 2, 11)),  // remindFrom 2026-11-11
                sale("marked", "Reg", 0, 0, on(2025, 1, 1)),
                sale("dismissed", "Reg", 0, 0, on(2025, 1, 1)),
                sale("future", "Zed", 0, 0, on(2027, 1, 1))};
  LedgerData ledger;
  // The sale called marked is linked to a registered customer, and the one called dismissed to an
  // id that has no record.
  ledger.saleCustomers = {{"marked", "c1"}, {"dismissed", "gone"}};
  ledger.parties = {{"c1", "Registered", "", "", PartyKind::customer}};
  ledger.reminderStatuses = {{"marked", "Contacted"}, {"dismissed", "Dismissed"}};
  data.ledger = BusinessLedger(ledger);
  const SnapshotPtr snapshot = DashboardSnapshot::create(data);
  const auto reminders = purchaseReminders(*snapshot);

  ASSERT_EQ(reminders.size(), 6);
  // 29 February 2024 has no counterpart in 2025, so the due date falls back to the 28th. Three
  // months are then counted back from that date, giving 28 November; nine months added to the sale
  // date would give the 29th.
  EXPECT_EQ(reminders.at(0).dueDate(), on(2025, 2, 28));
  EXPECT_EQ(reminders.at(0).remindFrom(), on(2024, 11, 28));
  // The reference time of 18:00 is reduced to the day, so comparisons with remindFrom do not
  // depend on the hour.
  EXPECT_EQ(reminders.at(0).asOf(), kToday);
  EXPECT_EQ(reminders.at(0).status(), "Pending");
  EXPECT_EQ(reminders.at(0).customer()->name, "Asha");
  // leap and edge are due, edge because its period opens on the reference day itself. early opens
  // one day later, marked and dismissed are excluded by their status, and future is not yet near
  // its date.
  const bool due[] = {true, true, false, false, false, false};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(reminders.at(i).due(), due[i]) << reminders.at(i).sale().id.toStdString();
  EXPECT_EQ(reminders.at(3).customer(), (Party{"c1", "Registered", "", "", PartyKind::customer}));
  // Linked to an unregistered id: the customer derived from the sale itself.
  EXPECT_EQ(reminders.at(4).customer(), (Party{"gone", "Reg", "", "", PartyKind::customer}));
  EXPECT_FALSE(reminders.at(5).customer());  // future sales derive no customer

  // The compact set answers as the reminders it makes.
  const PurchaseReminders compact(snapshot);
  ASSERT_EQ(compact.size(), reminders.size());
  for (qsizetype i = 0; i < compact.size(); ++i) {
    EXPECT_EQ(compact.due(i), reminders.at(i).due());
    EXPECT_EQ(compact.status(i), reminders.at(i).status());
    // The last sale derives no customer, so the name on the sale is the fallback.
    EXPECT_EQ(compact.customerName(i),
              reminders.at(i).customer() ? reminders.at(i).customer()->name : reminders.at(i).sale().customer);
  }

  // A marked reminder is never due, even long after its due date.
  EXPECT_FALSE(PurchaseReminder(reminders.at(3).sale(), on(2030, 1, 1), std::nullopt, "Contacted").due());
  EXPECT_TRUE(PurchaseReminder(reminders.at(3).sale(), on(2030, 1, 1), std::nullopt, "Pending").due());
}

// Compares the balances computed for all suppliers together with the answer for each one alone.
// Supplier s2 has no purchases, so a missing entry in the bulk result has to read as zero.
TEST(LedgerViewSupplierBalances, AgreeWithOneSupplierAtATime) {
  using namespace carvelo;
  const DateTime day = DateTime::utc(2026, 11, 10);
  SnapshotData data;
  data.referenceDate = day;
  data.suppliers = {{"s1", "One"}, {"s2", "Two"}};
  data.medicines = {{"m1", "A", "", "", "", 100, std::nullopt, std::nullopt, std::nullopt, 0, std::nullopt, ""}};
  MedicineBatch withSupplier{"b1", "A", "m1", "s1", 50, std::nullopt, "X", day, day.addDays(400), 0, 0};
  MedicineBatch without{"b2", "A", "m1", std::nullopt, 50, std::nullopt, "Y", day, day.addDays(400), 0, 0};
  data.batches = {withSupplier, without};
  data.purchases = {{day, 0, "p1", "P1"}, {day, 0, "p2", "P2"}, {day.addDays(1), 0, "p3", "P3"}};
  const auto line = [&](const char* id, const char* purchase, const char* batch, std::int64_t quantity) {
    PurchaseLine l;
    l.id = id;
    l.invoiceId = purchase;
    // Each line is dated on the reference day, even the one on p3. What keeps p3 out is therefore
    // the date of the purchase, not that of its line.
    l.date = day;
    l.medicineId = "m1";
    l.batchId = batch;
    l.quantity = quantity;
    l.unitPriceMinor = 100;
    return l;
  };
  // p2 is shared: l2 puts 2 * 100 = 200 under no supplier, and l3 puts 1 * 100 under s1. A
  // purchase must be split by the batches of its lines instead of going whole to one supplier.
  data.purchaseLines = {line("l1", "p1", "b1", 3), line("l2", "p2", "b2", 2), line("l3", "p2", "b1", 1),
                        line("l4", "p3", "b1", 9)};
  data.ledger = BusinessLedger(LedgerData{.payments = {{"pay", "p1", "s1", 50, day, PartyKind::supplier}}});
  const SnapshotPtr snapshot = DashboardSnapshot::create(data);
  const LedgerView view(snapshot);
  const auto balances = view.supplierBalances();
  for (const Party& party : view.parties(PartyKind::supplier)) {
    EXPECT_EQ(balances.bySupplier.value(party.id, 0), view.balance(party)) << party.id.toStdString();
  }
  EXPECT_EQ(balances.bySupplier.value("s1"), 350);  // p1 300 - 50 paid, p2 100; p3 is after the day
  EXPECT_EQ(balances.withoutSupplier, view.unattributedPayables());
  EXPECT_EQ(balances.withoutSupplier, 200);
}

}  // namespace ledger_view_test
