/*
 * Checks how a sale is confirmed: stock is taken from batches, the sale is written to lines,
 * movements, receipts and the ledger, rule breaks are refused, and a repeated command is
 * recognised. Tests describe a shop in the fixture's world, turn it into a snapshot, and run a
 * command on a mock engine, which returns a snapshot and leaves its input as it was. World edits
 * must come before the first snapshot is taken, because that snapshot is kept for the rest of the
 * test. Tests that need a state after a sale build their own engine on the returned snapshot.
 */
#include "core/engine/mock_business_engine.h"

#include "core/engine/engine_rules.h"
#include "core/engine/trade_fixture.h"
#include "core/records/business_ledger.h"

#include <gtest/gtest.h>

namespace carvelo {
namespace mock_business_engine_sale_test {

using testing::day;
using testing::expectRefusal;
using testing::findBatch;
using testing::TradeWorld;

// Line and movement ids are built by appending to this id, so it has to change together with the
// default key in saleOf.
const QString kSaleId = QStringLiteral("business-sale:c2FsZS0x");  // key "sale-1"

// Fills in a command that passes the text rules, leaving payment, discount, customer id and
// invoice details at their defaults. The invoice text is the same for every key, so a second sale
// on a snapshot that already holds the first needs its own invoice.
CreateSaleCommand saleOf(QList<SaleItem> items, const QString& key = QStringLiteral("sale-1")) {
  CreateSaleCommand command;
  command.idempotencyKey = key;
  command.invoice = QStringLiteral("INV 1");
  command.customer = QStringLiteral("Walk-in");
  command.items = std::move(items);
  return command;
}

// The default price of 100 keeps sums easy to follow: six units gross 600 minor units.
SaleItem item(const char* medicineId, std::int64_t quantity, std::int64_t unitPriceMinor = 100) {
  return SaleItem{QString::fromLatin1(medicineId), quantity, unitPriceMinor};
}

// Two medicines: "amox" with batches of 5 and 10 units, "para" with 20.
class SaleEngineTest : public ::testing::Test {
 protected:
  // The order of these calls matters: tests reach batches by index, where 0 is "a-early" and 2 is
  // "p-1". Stock left at the default expiry of 2027-06-01 outlasts both "amox" batches.
  SaleEngineTest() {
    world.medicine(QStringLiteral("amox"), QStringLiteral("Amoxicillin"));
    world.medicine(QStringLiteral("para"), QStringLiteral("Paracetamol"));
    world.batch(QStringLiteral("a-early"), QStringLiteral("amox"), 5, day(2027, 1, 1));
    world.batch(QStringLiteral("a-late"), QStringLiteral("amox"), 10, day(2027, 3, 1));
    world.batch(QStringLiteral("p-1"), QStringLiteral("para"), 20);
  }

  // Starts from the fixture's first snapshot on every call, not from the result of an earlier
  // sale. Loops can therefore reuse one key and invoice without meeting a replay or a taken
  // invoice, and stock is back at its full level each time.
  SnapshotPtr confirm(const CreateSaleCommand& command) { return MockBusinessEngine(snapshot()).confirmSale(command); }
  // Builds on first use and then returns the same snapshot. A change to the world after that has
  // no effect, so a test must finish its setup before calling this or confirm.
  SnapshotPtr snapshot() {
    if (!built) built = world.build();
    return built;
  }

  TradeWorld world;
  SnapshotPtr built;
};

// Seven units take all 5 from "a-early", which expires in January, and the other 2 from "a-late",
// which expires in March. One item thus becomes two lines, numbered across the sale and both
// carrying the sale's id.
TEST_F(SaleEngineTest, SplitsAnItemOverBatchesFirstExpiryFirst) {
  const SnapshotPtr before = snapshot();
  const SnapshotPtr after = confirm(saleOf({item("amox", 7, 120)}));

  ASSERT_EQ(after->saleLines().size(), 2);
  const SaleLine& first = after->saleLines().at(0);
  EXPECT_EQ(first.id, kSaleId + QStringLiteral("/line-1"));
  EXPECT_EQ(first.invoiceId, kSaleId);
  EXPECT_EQ(first.reference, QStringLiteral("INV 1"));
  EXPECT_EQ(first.date, day(2026, 11, 10));
  EXPECT_EQ(first.batchId, QStringLiteral("a-early"));
  EXPECT_EQ(first.quantity, 5);
  EXPECT_EQ(first.unitPriceMinor, 120);
  EXPECT_EQ(first.status, ConfirmationStatus::confirmed);
  EXPECT_FALSE(first.particulars.has_value());
  const SaleLine& second = after->saleLines().at(1);
  EXPECT_EQ(second.id, kSaleId + QStringLiteral("/line-2"));
  EXPECT_EQ(second.batchId, QStringLiteral("a-late"));
  EXPECT_EQ(second.quantity, 2);

  ASSERT_EQ(after->stockMovements().size(), 2);
  // The movement must equal what the engine's own helper derives from the line, so the line alone
  // determines it. Quantities are signed: a sale of 2 is stored as -2.
  EXPECT_EQ(after->stockMovements().at(0), engine::movement(first, MovementKind::sale));
  EXPECT_EQ(after->stockMovements().at(0).id, kSaleId + QStringLiteral("/line-1/movement"));
  EXPECT_EQ(after->stockMovements().at(1).quantity, -2);

  // An emptied batch stays in the list with quantity 0, so the count remains 3 and positions don't
  // shift.
  EXPECT_EQ(findBatch(*after, QStringLiteral("a-early"))->quantity, 0);
  EXPECT_EQ(findBatch(*after, QStringLiteral("a-late"))->quantity, 8);
  EXPECT_EQ(after->batches().size(), 3);
  EXPECT_EQ(after->batches().at(0).id, QStringLiteral("a-early"));  // replaced in place
  // The input snapshot still shows 5 units, which proves that the sale wrote to a new snapshot and
  // not into the old one.
  EXPECT_EQ(findBatch(*before, QStringLiteral("a-early"))->quantity, 5);
  EXPECT_EQ(after->referenceDate(), before->referenceDate());
  // The result has to reconcile as well, since an unreconciled snapshot refuses further sales.
  EXPECT_NO_THROW(engine::validateInventory(*after));
}

// The sellable batches hold one unit each, so a sale of 5 uses all of them and reveals their
// order. "o-a" goes before "o-b" because equal expiry days fall back to the id, although "o-b" was
// added first.
TEST_F(SaleEngineTest, ChoosesOnlySellableBatchesInExpiryThenIdOrder) {
  // One minute before midnight makes the day rule visible: "o-today" expired at 01:00 by the
  // clock, yet still sells because expiry counts by calendar day.
  world.data.referenceDate = DateTime::wallClock(2026, 11, 10, 23, 59);
  world.medicine(QStringLiteral("ors"), QStringLiteral("ORS"));
  world.batch(QStringLiteral("o-later"), QStringLiteral("ors"), 1, day(2026, 12, 1));
  world.batch(QStringLiteral("o-b"), QStringLiteral("ors"), 1, day(2026, 11, 20));
  world.batch(QStringLiteral("o-a"), QStringLiteral("ors"), 1, day(2026, 11, 20));
  world.batch(QStringLiteral("o-today"), QStringLiteral("ors"), 1, DateTime::wallClock(2026, 11, 10, 1));
  world.batch(QStringLiteral("o-expired"), QStringLiteral("ors"), 9, day(2026, 11, 9));
  // Made on the day after the reference day, so its 9 units must not be sold yet, even though its
  // expiry is far off.
  world.batch(QStringLiteral("o-future"), QStringLiteral("ors"), 9, day(2027, 1, 1), day(2026, 11, 11));
  // Has the earliest expiry among the unexpired batches, so it would come first if empty batches
  // were not skipped. It must not produce a line of zero units.
  world.batch(QStringLiteral("o-empty"), QStringLiteral("ors"), 0, day(2026, 11, 10));
  world.batch(QStringLiteral("o-made-today"), QStringLiteral("ors"), 1, day(2027, 2, 1),
              DateTime::wallClock(2026, 11, 10, 22));

  const SnapshotPtr after = confirm(saleOf({item("ors", 5)}));
  QStringList used;
  for (const SaleLine& line : after->saleLines()) used << line.batchId;
  EXPECT_EQ(used, (QStringList{"o-today", "o-a", "o-b", "o-later", "o-made-today"}));
  // The sale keeps only the day of the reference date; the 23:59 is dropped.
  EXPECT_EQ(after->sales().at(0).date, day(2026, 11, 10));

  // Starts again from the unsold stock, so the limit is still 5 and a sixth unit fails. The 18
  // units in the expired and future batches don't help. The message carries the medicine's name,
  // not its id.
  expectRefusal([&] { confirm(saleOf({item("ors", 6)}, QStringLiteral("sale-2"))); }, QStringLiteral("items"),
                QStringLiteral("Insufficient sellable stock for ORS."));
}

// Usable "amox" is 5 + 10 = 15, one less than the 16 asked for; the 50 expired units don't count.
TEST_F(SaleEngineTest, RefusesWhenSellableStockIsShortAndKeepsTheSnapshot) {
  world.batch(QStringLiteral("a-expired"), QStringLiteral("amox"), 50, day(2026, 1, 1));
  const SnapshotPtr before = snapshot();
  expectRefusal(
      [&] {
        // The "para" item comes first and could be filled, so the checks below show that a later
        // shortage leaves no part of the sale behind in the input snapshot.
        confirm(saleOf({item("para", 2), item("amox", 16)}));
      },
      QStringLiteral("items"), QStringLiteral("Insufficient sellable stock for Amoxicillin."));
  EXPECT_EQ(findBatch(*before, QStringLiteral("p-1"))->quantity, 20);
  EXPECT_TRUE(before->saleLines().isEmpty());
}

// The gross is 3 * 100 + 6 * 100 = 900, and the discount of 100 leaves a total of 800. Outer
// blanks are removed and inner runs shrink to one. The sale keeps the name typed in the command,
// not the name "Ram" of the registered party.
TEST_F(SaleEngineTest, WritesTheSaleLedgerEntriesAndReceipt) {
  CreateSaleCommand command = saleOf({item("amox", 3, 100), item("para", 6, 100)});
  command.invoice = QStringLiteral(" INV  7 ");
  command.customer = QStringLiteral("  Ram   Bahadur ");
  command.discountMinor = 100;
  command.paidMinor = 500;
  world.customer(QStringLiteral("cust-1"), QStringLiteral("Ram"));
  command.customerId = QStringLiteral("cust-1");
  const SnapshotPtr after = confirm(command);

  ASSERT_EQ(after->sales().size(), 1);
  // Comparing the whole record also pins the fields that are not set here to their defaults.
  Sale expected;
  expected.id = kSaleId;
  expected.invoice = QStringLiteral("INV 7");
  expected.customer = QStringLiteral("Ram Bahadur");
  expected.date = day(2026, 11, 10);
  expected.totalMinor = 800;
  expected.discountMinor = 100;
  expected.paidMinor = 500;
  EXPECT_EQ(after->sales().at(0), expected);
  // The amount paid at confirmation is stored as text beside the sale. A replay is compared with
  // this entry, because the sale's own paid amount can rise later.
  EXPECT_EQ(after->ledger().commands().value(QStringLiteral("sale-cash:") + kSaleId), QStringLiteral("500"));
  EXPECT_EQ(after->ledger().saleCustomers().value(kSaleId), QStringLiteral("cust-1"));
  EXPECT_EQ(after->receipts(), (QList<CashReceipt>{{day(2026, 11, 10), 500, kSaleId}}));
  // 100 over lines worth 300 and 600.
  EXPECT_EQ(after->saleLines().at(0).discountMinor, 33);
  // The first share is 100 * 300 / 900 = 33.3, rounded down to 33; the last line takes the
  // remaining 67.
  EXPECT_EQ(after->saleLines().at(1).discountMinor, 67);
}

// A cash entry of "0" is written even when nothing is paid, so an unpaid sale differs from one
// without an entry. No receipt is made for zero, and no customer is mapped when the command names
// none.
TEST_F(SaleEngineTest, UnpaidSaleRecordsZeroAndNoReceipt) {
  const SnapshotPtr after = confirm(saleOf({item("para", 1)}));
  EXPECT_EQ(after->ledger().commands().value(QStringLiteral("sale-cash:") + kSaleId), QStringLiteral("0"));
  EXPECT_TRUE(after->receipts().isEmpty());
  EXPECT_TRUE(after->ledger().saleCustomers().isEmpty());
}

// Shares go to lines, not items, so an item split over two batches gets two shares. The expected
// values round each share down except the last, which takes what is left, so the sum equals the
// discount.
TEST_F(SaleEngineTest, SpreadsTheDiscountSoSharesAddUpExactly) {
  struct Case {
    QList<SaleItem> items;
    std::int64_t discount;
    QList<std::int64_t> shares;
  };
  // In the last case the lines are worth 165, 33 and 1, together 199. With a discount of 99 the
  // first gets 82.08, cut to 82, the second 16.4, cut to 16, and the last the remaining 1. The
  // case priced at 0 has a gross of zero and must not divide by it.
  const Case cases[] = {
      {{item("amox", 7, 100)}, 100, {71, 29}},  // lines of 500 and 200
      {{item("amox", 3, 100), item("para", 6, 100)}, 100, {33, 67}},
      {{item("amox", 1, 1), item("para", 1, 1)}, 1, {0, 1}},
      {{item("amox", 7, 0), item("para", 1, 0)}, 0, {0, 0, 0}},
      {{item("amox", 6, 33), item("para", 1, 1)}, 99, {82, 16, 1}},
  };
  for (const Case& c : cases) {
    CreateSaleCommand command = saleOf(c.items);
    command.discountMinor = c.discount;
    const SnapshotPtr after = confirm(command);
    QList<std::int64_t> shares;
    for (const SaleLine& line : after->saleLines()) shares << line.discountMinor;
    EXPECT_EQ(shares, c.shares) << c.discount;
  }
}

// 12.5 % of 999 is 124.875, which rounds to 125, so a posted 124 is refused and 125 is accepted.
// The total is then 999 - 125 = 874.
TEST_F(SaleEngineTest, PercentageDiscountMustMatchThePostedAmount) {
  // The extra batch is needed because "p-1" holds only 20 units, far short of the 999 sold at
  // price 1.
  world.batch(QStringLiteral("p-2"), QStringLiteral("para"), 999);
  CreateSaleCommand command = saleOf({item("para", 999, 1)});
  command.discountBasisPoints = 1250;
  command.discountMinor = 124;
  expectRefusal([&] { confirm(command); }, QStringLiteral("discountBasisPoints"),
                QStringLiteral("Discount percentage must match the posted amount."));
  command.discountMinor = 125;
  const SnapshotPtr after = confirm(command);
  EXPECT_EQ(after->sales().at(0).discountBasisPoints, 1250);
  EXPECT_EQ(after->sales().at(0).totalMinor, 874);
}

// Six units split into 5 and 1, so both lines must get the text, each with the number of its own
// batch. Without invoice details a line has no particulars, as the first test checks.
TEST_F(SaleEngineTest, InvoiceDetailsAddParticularsToEveryLine) {
  world.data.batches[0].batchNumber = QStringLiteral("AX 01");
  CreateSaleCommand command = saleOf({item("amox", 6)});
  command.invoiceDetails = StringMap{{QStringLiteral("clinic"), QStringLiteral("City Care")}};
  const SnapshotPtr after = confirm(command);
  EXPECT_EQ(after->saleLines().at(0).particulars, QStringLiteral("Amoxicillin\nAX 01"));
  EXPECT_EQ(after->saleLines().at(1).particulars, QStringLiteral("Amoxicillin\nNO-a-late"));
  EXPECT_EQ(after->sales().at(0).invoiceDetails, command.invoiceDetails);
}

// Many cases break a second, later rule on purpose. Only the earlier rule may be reported, which
// fixes the order of the checks as well as their messages.
TEST_F(SaleEngineTest, RefusesCommandRulesInOrder) {
  QList<SaleItem> tooMuch;  // 91 lines of 10^14 pass 9 * 10^15
  for (int i = 0; i < 91; ++i) {
    const QString id = QStringLiteral("bulk-") + QString::number(i);
    world.medicine(id, id);
    // Quantity and price both sit at their upper limits, so no item is refused by itself and only
    // the sum is too large. These medicines have no batches, which shows that the total is checked
    // before the stock.
    tooMuch << SaleItem{id, 1000000, 100000000};
  }
  // The id exists in the ledger, but a party of the supplier kind must not pass as a customer.
  world.ledger.parties.append(Party{QStringLiteral("sup-1"), QStringLiteral("Supplier"), {}, {}, PartyKind::supplier});

  struct Case {
    const char* name;
    std::function<void(CreateSaleCommand&)> change;
    const char* field;
    QString message;
  };
  const Case cases[] = {
      {"blank key",
       [](auto& c) {
         c.idempotencyKey = QStringLiteral(" ");
         c.invoice.clear();
       },
       "idempotencyKey",
       QStringLiteral("Supply a stable, nonblank key of at most 100 characters without outer whitespace.")},
      {"blank invoice",
       [](auto& c) {
         c.invoice = QStringLiteral("  ");
         c.customer.clear();
       },
       "invoice", QStringLiteral("Enter 1 through 100 characters.")},
      {"long customer",
       [](auto& c) {
         c.customer = QString(201, u'c');
         c.items.clear();
       },
       "customer", QStringLiteral("Enter 1 through 200 characters.")},
      {"supplier as customer",
       [](auto& c) {
         c.customerId = QStringLiteral("sup-1");
         c.items.clear();
       },
       "customerId", QStringLiteral("Select a known customer.")},
      {"no items", [](auto& c) { c.items.clear(); }, "items", QStringLiteral("Add at least one item.")},
      {"duplicate medicine",
       [](auto& c) {
         // The second item also has quantity 0. Duplicates must be found before quantities are
         // checked, or the quantity message would appear instead.
         c.items = {item("para", 1), item("para", 0)};
       },
       "items", QStringLiteral("Duplicate medicine.")},
      {"unknown medicine",
       [](auto& c) {
         c.items = {item("para", 1), item("ghost", 0)};
       },
       "medicineId", QStringLiteral("Unknown medicine: ghost.")},
      {"zero quantity", [](auto& c) { c.items = {item("para", 0, -1)}; }, "quantity",
       QStringLiteral("Quantity must be 1 through 1000000.")},
      {"quantity too large", [](auto& c) { c.items = {item("para", 1000001)}; }, "quantity",
       QStringLiteral("Quantity must be 1 through 1000000.")},
      {"negative price", [](auto& c) { c.items = {item("para", 1, -1)}; }, "unitPriceMinor",
       QStringLiteral("Price must be 0 through 100000000 minor units.")},
      {"price too large", [](auto& c) { c.items = {item("para", 1, 100000001)}; }, "unitPriceMinor",
       QStringLiteral("Price must be 0 through 100000000 minor units.")},
      {"total too large",
       [&](auto& c) {
         c.items = tooMuch;
         c.discountMinor = -1;
       },
       "totalMinor", QStringLiteral("Invoice total exceeds the safe limit.")},
      {"negative discount", [](auto& c) { c.discountMinor = -1; }, "discountMinor",
       QStringLiteral("Discount must be between zero and the gross invoice total.")},
      {"discount above gross", [](auto& c) { c.discountMinor = 101; }, "discountMinor",
       QStringLiteral("Discount must be between zero and the gross invoice total.")},
      {"basis points above 100 %",
       [](auto& c) {
         // 10001 basis points of 100 is 100.01, which rounds to the posted 100. The amounts agree,
         // so only a limit on the percentage itself can refuse this. The next case does the same
         // from below, with -1 against a discount of 0.
         c.discountMinor = 100;
         c.discountBasisPoints = 10001;
       },
       "discountBasisPoints", QStringLiteral("Discount percentage must match the posted amount.")},
      {"negative basis points", [](auto& c) { c.discountBasisPoints = -1; }, "discountBasisPoints",
       QStringLiteral("Discount percentage must match the posted amount.")},
      {"unknown invoice detail",
       [](auto& c) {
         c.invoiceDetails = StringMap{{QStringLiteral("phone"), QString()}};
         c.paidMinor = -1;
       },
       "invoiceDetails", QStringLiteral("Invoice business details exceed the supported bounds.")},
      {"negative payment", [](auto& c) { c.paidMinor = -1; }, "paidMinor",
       QStringLiteral("Payment must be between zero and the invoice total.")},
      {"payment above net",
       [](auto& c) {
         // The net is 100 - 10 = 90, so 91 is too much although it is below the gross of 100.
         c.discountMinor = 10;
         c.paidMinor = 91;
       },
       "paidMinor", QStringLiteral("Payment must be between zero and the invoice total.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh command for each case keeps one case's change out of the next. Its gross is 100,
    // which the discount and payment cases rely on.
    CreateSaleCommand command = saleOf({item("para", 1, 100)});
    c.change(command);
    expectRefusal([&] { confirm(command); }, QString::fromLatin1(c.field), c.message);
  }
}

// A customer may be known without being registered as a party: an id derived from the name on an
// earlier sale also counts, and so does an id that the ledger maps to a sale.
TEST_F(SaleEngineTest, AcceptsOnlyCustomersTheLedgerKnows) {
  Sale earlier;
  earlier.id = QStringLiteral("old");
  earlier.invoice = QStringLiteral("OLD 1");
  earlier.customer = QStringLiteral("Sita");
  earlier.date = day(2026, 1, 1);
  // Once a sale is mapped to an id, only that id is accepted for it; the id derived from the name
  // "Gita" no longer works.
  Sale mapped = earlier;
  mapped.id = QStringLiteral("mapped");
  mapped.invoice = QStringLiteral("OLD 2");
  mapped.customer = QStringLiteral("Gita");
  Sale future = earlier;
  future.id = QStringLiteral("future");
  future.invoice = QStringLiteral("OLD 3");
  future.customer = QStringLiteral("Hari");
  // One day after the reference day, so this sale must not make its customer known yet.
  future.date = day(2026, 11, 11);
  world.data.sales << earlier << mapped << future;
  world.ledger.saleCustomers.insert(QStringLiteral("mapped"), QStringLiteral("cust-gita"));

  struct Case {
    QString customerId;
    bool known;
  };
  // The "sita" row shows that derived ids depend on letter case, unlike invoice keys.
  const Case cases[] = {
      {legacyCustomerId(QStringLiteral("Sita")), true},  {QStringLiteral("cust-gita"), true},
      {legacyCustomerId(QStringLiteral("Gita")), false},  // its sale names a registered id
      {legacyCustomerId(QStringLiteral("Hari")), false},  // sold after the reference day
      {legacyCustomerId(QStringLiteral("sita")), false}, {QStringLiteral("nobody"), false},
  };
  int key = 0;
  for (const Case& c : cases) {
    CreateSaleCommand command = saleOf({item("para", 1)}, QStringLiteral("k") + QString::number(++key));
    command.invoice = QStringLiteral("NEW ") + QString::number(key);
    command.customerId = c.customerId;
    if (c.known) {
      const QString saleId = engine::commandId(QStringLiteral("sale"), command.idempotencyKey);
      // The ledger must store the customer id exactly as the command gave it, derived ids
      // included.
      EXPECT_EQ(confirm(command)->ledger().saleCustomers().value(saleId), c.customerId);
    } else {
      expectRefusal([&] { confirm(command); }, QStringLiteral("customerId"),
                    QStringLiteral("Select a known customer."));
    }
  }
}

// Invoices are compared by a key that ignores letter case and extra blanks, so "inv 7" clashes
// with the stored "INV 7". The new idempotency key rules out a replay.
TEST_F(SaleEngineTest, RefusesAnInvoiceWhoseKeyIsTaken) {
  CreateSaleCommand first = saleOf({item("para", 1)});
  first.invoice = QStringLiteral(" INV  7");
  const SnapshotPtr afterFirst = confirm(first);
  EXPECT_EQ(afterFirst->sales().at(0).invoice, QStringLiteral("INV 7"));

  CreateSaleCommand second = saleOf({item("para", 1)}, QStringLiteral("sale-2"));
  second.invoice = QStringLiteral("inv 7");
  // Needs an engine on the snapshot after the first sale, since the fixture's confirm would go
  // back to one where the invoice is still free.
  expectRefusal([&] { MockBusinessEngine(afterFirst).confirmSale(second); }, QStringLiteral("invoice"),
                QStringLiteral("Sale invoice already exists."));
}

TEST_F(SaleEngineTest, ReplayReturnsTheSameSnapshotOnlyForTheSameSale) {
  world.customer(QStringLiteral("cust-1"), QStringLiteral("Ram"));
  world.customer(QStringLiteral("cust-2"), QStringLiteral("Shyam"));
  // The gross is 700 + 100 = 800, so 10 % gives the posted discount of 80. The changes below are
  // chosen around these sums.
  CreateSaleCommand command = saleOf({item("amox", 7, 100), item("para", 2, 50)});
  command.customerId = QStringLiteral("cust-1");
  command.paidMinor = 300;
  command.discountMinor = 80;
  command.discountBasisPoints = 1000;
  command.invoiceDetails =
      StringMap{{QStringLiteral("clinic"), QStringLiteral("A")}, {QStringLiteral("pan"), QStringLiteral("1")}};
  const SnapshotPtr confirmed = confirm(command);
  const MockBusinessEngine engine(confirmed);
  EXPECT_EQ(engine.confirmSale(command), confirmed);

  // Extra blanks, the order of items and the order of details don't make a different sale. The
  // "amox" item was split over two batches, so its lines have to be added up again before they can
  // match the command.
  CreateSaleCommand respelled = command;
  respelled.invoice = QStringLiteral("  INV   1 ");
  respelled.invoiceDetails =
      StringMap{{QStringLiteral("pan"), QStringLiteral("1")}, {QStringLiteral("clinic"), QStringLiteral("A")}};
  respelled.items = {command.items.at(1), command.items.at(0)};
  EXPECT_EQ(engine.confirmSale(respelled), confirmed);
  // Leaving out the customer id still counts as the same sale, whereas naming another known
  // customer is refused below.
  CreateSaleCommand withoutCustomerId = command;
  withoutCustomerId.customerId.reset();
  EXPECT_EQ(engine.confirmSale(withoutCustomerId), confirmed);

  // These commands must pass the ordinary rules, so that the refusal comes from the comparison
  // with the stored sale. The "inv 1" change also shows that the used key is reported before the
  // taken invoice.
  const std::function<void(CreateSaleCommand&)> changes[] = {
      // The same totals over other quantities or prices.
      [](auto& c) {
        // 600 + 200 is still 800, so totals, discount and payment all agree and only the
        // quantities differ. The next change, 630 + 170, does the same with prices.
        c.items = {item("amox", 6, 100), item("para", 4, 50)};
      },
      [](auto& c) {
        c.items = {item("amox", 7, 90), item("para", 2, 85)};
      },
      [](auto& c) { c.paidMinor = 299; },
      [](auto& c) { c.customerId = QStringLiteral("cust-2"); },
      [](auto& c) { c.customer = QStringLiteral("walk-in"); },
      [](auto& c) { c.invoice = QStringLiteral("inv 1"); },
      [](auto& c) { c.discountBasisPoints.reset(); },
      [](auto& c) { c.invoiceDetails.reset(); },
      [](auto& c) { c.invoiceDetails->insert(QStringLiteral("pan"), QStringLiteral("2")); },
      [](auto& c) {
        c.items.removeLast();
        // Without the second item the gross is 700, so the discount must drop to 70 to stay at 10
        // %. Otherwise the percentage rule would refuse first.
        c.discountMinor = 70;
      },
  };
  for (const auto& change : changes) {
    CreateSaleCommand other = command;
    change(other);
    expectRefusal([&] { engine.confirmSale(other); }, QStringLiteral("idempotencyKey"),
                  QStringLiteral("Key already used for another sale."));
  }

  // A replay whose content breaks a rule is refused by that rule.
  CreateSaleCommand broken = command;
  broken.items[0].medicineId = QStringLiteral("ghost");
  expectRefusal([&] { engine.confirmSale(broken); }, QStringLiteral("medicineId"),
                QStringLiteral("Unknown medicine: ghost."));
}

TEST_F(SaleEngineTest, ReplayComparesThePaymentMadeAtConfirmation) {
  CreateSaleCommand command = saleOf({item("para", 4)});
  command.paidMinor = 100;
  const SnapshotPtr confirmed = confirm(command);

  // A later customer payment raises the sale's paid amount only.
  PersistentList<Sale> sales = confirmed->sales();
  // The cash entry in the ledger still says 100, so the original command has to match even though
  // the sale now shows 400.
  sales[0].paidMinor = 400;
  SnapshotChanges raised;
  raised.sales = sales;
  const SnapshotPtr paidLater = confirmed->copyWith(raised);
  EXPECT_EQ(MockBusinessEngine(paidLater).confirmSale(command), paidLater);

  // Without the cash entry the sale's current paid amount stands in.
  LedgerChanges cleared;
  // Empties the ledger's command entries, and the cash entry of this sale goes with them.
  cleared.commands = StringMap();
  SnapshotChanges withoutEntry;
  withoutEntry.ledger = paidLater->ledger().copyWith(cleared);
  const SnapshotPtr noEntry = paidLater->copyWith(withoutEntry);
  expectRefusal([&] { MockBusinessEngine(noEntry).confirmSale(command); }, QStringLiteral("idempotencyKey"),
                QStringLiteral("Key already used for another sale."));
  // With no entry left, the comparison uses the sale's 400: the original 100 was refused above,
  // and 400 is now taken as the replay.
  command.paidMinor = 400;
  EXPECT_EQ(MockBusinessEngine(noEntry).confirmSale(command), noEntry);
}

// The added line is for a medicine the command doesn't mention, so counting it would make the sale
// differ. It is ignored while pending.
TEST_F(SaleEngineTest, ReplayIgnoresLinesThatAreNotConfirmed) {
  const CreateSaleCommand command = saleOf({item("para", 4)});
  const SnapshotPtr confirmed = confirm(command);
  PersistentList<SaleLine> lines = confirmed->saleLines();
  SaleLine pending = lines.at(0);
  pending.id += QStringLiteral("-extra");
  pending.medicineId = QStringLiteral("amox");
  pending.status = ConfirmationStatus::pending;
  lines << pending;
  SnapshotChanges changes;
  changes.saleLines = lines;
  const SnapshotPtr withPending = confirmed->copyWith(changes);
  EXPECT_EQ(MockBusinessEngine(withPending).confirmSale(command), withPending);

  // The same line now counts, so the stored sale holds 4 "amox" besides the 4 "para" and no longer
  // matches the command.
  lines.last().status = ConfirmationStatus::confirmed;
  changes.saleLines = lines;
  const SnapshotPtr withExtra = confirmed->copyWith(changes);
  expectRefusal([&] { MockBusinessEngine(withExtra).confirmSale(command); }, QStringLiteral("idempotencyKey"),
                QStringLiteral("Key already used for another sale."));
}

TEST_F(SaleEngineTest, RefusesEverySaleOnAnUnreconciledSnapshot) {
  // Index 2 is "p-1", whose opening balance stays at 20. The sale below is for "amox", so one bad
  // batch blocks sales of other medicines too.
  world.data.batches[2].quantity = 21;
  expectRefusal([&] { confirm(saleOf({item("amox", 1)})); }, QStringLiteral("inventory"),
                QStringLiteral("Stock history does not reconcile for p-1."));
}

// Only the movement id is taken; the sale id and line id are still free. Checking those two alone
// would miss the clash. The stray names a batch that doesn't exist, so the real batches still
// reconcile.
TEST_F(SaleEngineTest, RefusesGeneratedIdsThatAlreadyExist) {
  StockMovement stray;
  stray.id = kSaleId + QStringLiteral("/line-1/movement");
  stray.batchId = QStringLiteral("elsewhere");
  world.data.stockMovements << stray;
  expectRefusal([&] { confirm(saleOf({item("para", 1)})); }, QStringLiteral("idempotencyKey"),
                QStringLiteral("Generated ID collision."));
}

}  // namespace mock_business_engine_sale_test
}  // namespace carvelo
