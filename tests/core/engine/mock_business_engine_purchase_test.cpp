/*
 * Runs purchase confirmation and stock adjustment against a small in-memory shop and checks either
 * the resulting snapshot or the exact field and message of the refusal. The fixture collects test
 * data in a mutable world, builds a snapshot from it on first use, and gives that snapshot to a
 * fresh engine for each helper call. A successful command yields a new snapshot, so repeated calls
 * in one test start from the same stock unless the test passes a result on to another engine.
 * Changes to the world after the first build take effect once the cached snapshot is reset.
 */
#include "core/engine/mock_business_engine.h"

#include "core/engine/engine_rules.h"
#include "core/engine/trade_fixture.h"

#include <gtest/gtest.h>

#include <limits>

namespace carvelo {
namespace mock_business_engine_purchase_test {

using testing::day;
using testing::expectRefusal;
using testing::findBatch;
using testing::TradeWorld;

// The id follows from the idempotency key, which it carries in Base64, so this constant fits just
// the key that purchaseOf sets. Batch, line and payment ids in the expectations are built from it.
const QString kPurchaseId = QStringLiteral("business-purchase:cHVyY2hhc2UtMQ==");  // "purchase-1"
// Belongs to the key "adj-1" used by adjustment(); a different key there would break the expected
// movement id.
const QString kAdjustmentId = QStringLiteral("business-adjustment:YWRqLTE=");      // "adj-1"

// Builds a line that is valid on the fixture's date and asks for a new batch, since batchId stays
// unset. Supplier and originalPrice are unset too. With the defaults a line is worth 10 * 40 = 400
// minor units, a figure the payment limits below rely on.
PurchaseItem newItem(const char* medicineId, const char* batchNumber, std::int64_t quantity = 10,
                     std::int64_t unitPriceMinor = 40) {
  PurchaseItem item;
  item.medicineId = QString::fromLatin1(medicineId);
  item.batchNumber = QString::fromLatin1(batchNumber);
  item.manufacturedAt = day(2026, 1, 1);
  item.expiresAt = day(2028, 1, 1);
  item.quantity = quantity;
  item.unitPriceMinor = unitPriceMinor;
  return item;
}

// The key and invoice are fixed, so two purchases made with this helper count as the same purchase
// unless the test changes the key.
CreatePurchaseCommand purchaseOf(QList<PurchaseItem> items, std::int64_t paidMinor = 0) {
  CreatePurchaseCommand command;
  command.idempotencyKey = QStringLiteral("purchase-1");
  command.invoice = QStringLiteral("SUP 1");
  command.items = std::move(items);
  command.paidMinor = paidMinor;
  return command;
}

// Shop on 2026-11-10 with amox batch "a-1" (number "AX 01", 10 units from
// sup-a at 50 paisa) and suppliers sup-a and sup-b.
class PurchaseEngineTest : public ::testing::Test {
 protected:
  // The 7 given for amox is its low stock threshold, which a newly received amox batch is later
  // expected to copy.
  PurchaseEngineTest() {
    world.medicine(QStringLiteral("amox"), QStringLiteral("Amoxicillin"), 100, 7);
    world.medicine(QStringLiteral("para"), QStringLiteral("Paracetamol"));
    world.supplier(QStringLiteral("sup-a"));
    world.supplier(QStringLiteral("sup-b"));
    MedicineBatch& batch =
        world.batch(QStringLiteral("a-1"), QStringLiteral("amox"), 10, day(2027, 6, 1), day(2025, 1, 1));
    // Number and supplier are part of what a restock must match, so restock() has to repeat the
    // values set here.
    batch.batchNumber = QStringLiteral("AX 01");
    batch.supplierId = QStringLiteral("sup-a");
  }

  // An item that restocks "a-1".
  static PurchaseItem restock(std::int64_t quantity = 5) {
    // Repeats the number, cost, dates and supplier of "a-1" exactly. Tests change one of these
    // fields to provoke a mismatch, so this helper and the constructor must stay in step.
    PurchaseItem item = newItem("amox", "AX 01", quantity, 50);
    item.batchId = QStringLiteral("a-1");
    item.manufacturedAt = day(2025, 1, 1);
    item.expiresAt = day(2027, 6, 1);
    item.supplierId = QStringLiteral("sup-a");
    return item;
  }

  // Builds once and then reuses the result. A test that edits the world after a confirm or adjust
  // must call built.reset() first, or it would go on testing the old data.
  SnapshotPtr snapshot() {
    if (!built) built = world.build();
    return built;
  }
  // The result is returned but not stored in built, so the next call does not see this purchase.
  // Tests that need a follow-up command create an engine on the returned snapshot.
  SnapshotPtr confirm(const CreatePurchaseCommand& command) {
    return MockBusinessEngine(snapshot()).confirmPurchase(command);
  }
  SnapshotPtr adjust(const AdjustStockCommand& command) { return MockBusinessEngine(snapshot()).adjustStock(command); }

  TradeWorld world;
  SnapshotPtr built;
};

TEST_F(PurchaseEngineTest, ReceivesNewBatchesWithLinesAndMovements) {
  // The entered values are deliberately untidy: outer and doubled spaces here, times of day in the
  // dates below. The stored batch is expected to hold "nb 1" and plain calendar days.
  PurchaseItem first = newItem("amox", "  nb  1 ", 10, 40);
  first.manufacturedAt = DateTime::wallClock(2026, 1, 1, 23, 30);
  first.expiresAt = DateTime::wallClock(2028, 1, 1, 8);
  // 25 in INR corresponds to the line's rate of 40, a factor of 1.6; a pair that did not agree
  // would be refused. The entered price is kept beside the converted rate.
  first.originalPrice = MedicinePrice{25, MedicineCurrency::inr, 1};
  // Uses the number of the existing amox batch for another medicine, which is allowed because
  // batch numbers are unique per medicine.
  PurchaseItem second = newItem("para", "AX 01", 3, 7);
  CreatePurchaseCommand command = purchaseOf({first, second});
  command.invoice = QStringLiteral(" SUP   1 ");
  const SnapshotPtr after = confirm(command);

  // The fixture's one batch plus the two received. New batches come after existing ones, so the
  // first new batch is at index 1.
  ASSERT_EQ(after->batches().size(), 3);
  MedicineBatch expected;
  expected.id = kPurchaseId + QStringLiteral("/batch-1");
  expected.medicineName = QStringLiteral("Amoxicillin");
  expected.medicineId = QStringLiteral("amox");
  expected.purchaseRateMinor = 40;
  expected.purchasePrice = first.originalPrice;
  expected.batchNumber = QStringLiteral("nb 1");
  expected.manufacturedAt = day(2026, 1, 1);
  expected.expiresAt = day(2028, 1, 1);
  expected.quantity = 10;
  expected.lowStockThreshold = 7;
  // Compares the whole batch, so fields not set in expected must still have their default values,
  // the supplier among them.
  EXPECT_EQ(after->batches().at(1), expected);
  EXPECT_EQ(after->batches().at(2).id, kPurchaseId + QStringLiteral("/batch-2"));
  EXPECT_EQ(after->batches().at(2).batchNumber, QStringLiteral("AX 01"));

  ASSERT_EQ(after->purchaseLines().size(), 2);
  const PurchaseLine& line = after->purchaseLines().at(0);
  EXPECT_EQ(line.id, kPurchaseId + QStringLiteral("/line-1"));
  EXPECT_EQ(line.invoiceId, kPurchaseId);
  EXPECT_EQ(line.reference, QStringLiteral("SUP 1"));
  EXPECT_EQ(line.date, day(2026, 11, 10));
  EXPECT_EQ(line.batchId, expected.id);
  EXPECT_EQ(line.quantity, 10);
  EXPECT_EQ(line.unitPriceMinor, 40);
  EXPECT_EQ(line.originalPrice, first.originalPrice);
  EXPECT_EQ(after->purchaseLines().at(1).id, kPurchaseId + QStringLiteral("/line-2"));
  // Expected movements are derived from the stored purchase lines with the engine's own helper, so
  // this checks that lines and movements agree; the explicit quantity check below guards the value
  // itself.
  EXPECT_EQ(after->stockMovements(),
            (QList<StockMovement>{engine::movement(line, MovementKind::purchase),
                                  engine::movement(after->purchaseLines().at(1), MovementKind::purchase)}));
  EXPECT_EQ(after->stockMovements().at(1).quantity, 3);

  // The total is 10 * 40 + 3 * 7 = 421.
  EXPECT_EQ(after->purchases(), (QList<Purchase>{{day(2026, 11, 10), 421, kPurchaseId, QStringLiteral("SUP 1")}}));
  // The amount paid is recorded as a ledger command even when it is zero, while a payment entry
  // appears only for money actually paid.
  EXPECT_EQ(after->ledger().commands().value(QStringLiteral("purchase-cash:") + kPurchaseId), QStringLiteral("0"));
  EXPECT_TRUE(after->ledger().payments().isEmpty());
  EXPECT_NO_THROW(engine::validateInventory(*after));
}

TEST_F(PurchaseEngineTest, ImmediatePaymentIsPaidToTheOneSupplier) {
  // Runs once with a shared supplier and once with none; in the second case the payment is
  // expected without a party.
  for (const auto& supplier : {std::optional<QString>(QStringLiteral("sup-b")), std::optional<QString>()}) {
    PurchaseItem a = newItem("amox", "N1");
    PurchaseItem b = newItem("para", "N2");
    a.supplierId = b.supplierId = supplier;
    // 300 is a part payment: the two default lines total 800.
    const SnapshotPtr after = confirm(purchaseOf({a, b}, 300));
    LedgerPayment expected;
    expected.id = QStringLiteral("purchase-cash:") + kPurchaseId;
    expected.invoiceId = kPurchaseId;
    expected.partyId = supplier;
    expected.amountMinor = 300;
    expected.date = day(2026, 11, 10);
    expected.kind = PartyKind::supplier;
    EXPECT_EQ(after->ledger().payments(), QList<LedgerPayment>{expected});
    EXPECT_EQ(after->ledger().commands().value(expected.id), QStringLiteral("300"));
  }

  // Two suppliers leave no single party to pay, so even a payment of 1 is refused.
  PurchaseItem a = newItem("amox", "N1");
  PurchaseItem b = newItem("para", "N2");
  a.supplierId = QStringLiteral("sup-a");
  b.supplierId = QStringLiteral("sup-b");
  expectRefusal(
      [&] {
        confirm(purchaseOf({a, b}, 1));
      },
      QStringLiteral("supplierId"),
      QStringLiteral("For immediate payment, use the same supplier on all lines or leave "
                     "all lines without a supplier."));
  // One line with a supplier and one without also counts as mixed; a missing supplier is not
  // filled in from the other line.
  b.supplierId.reset();
  expectRefusal(
      [&] {
        confirm(purchaseOf({a, b}, 1));
      },
      QStringLiteral("supplierId"),
      QStringLiteral("For immediate payment, use the same supplier on all lines or leave "
                     "all lines without a supplier."));
  // The same mixed lines pass when nothing is paid, so the rule depends on the payment and not on
  // the lines alone.
  EXPECT_TRUE(confirm(purchaseOf({a, b}, 0))->ledger().payments().isEmpty());
}

TEST_F(PurchaseEngineTest, RestocksOnlyABatchWhoseMetadataMatches) {
  // Matching ignores letter case, extra spaces and the time of day, so this respelled line still
  // restocks "a-1".
  PurchaseItem respelled = restock(5);
  respelled.batchNumber = QStringLiteral(" ax   01");
  respelled.expiresAt = DateTime::wallClock(2027, 6, 1, 18);
  const SnapshotPtr after = confirm(purchaseOf({respelled}));
  EXPECT_EQ(after->batches().size(), 1);
  // 10 in stock plus 5 received. The batch keeps its original spelling "AX 01" rather than taking
  // the one entered.
  EXPECT_EQ(findBatch(*after, QStringLiteral("a-1"))->quantity, 15);
  EXPECT_EQ(findBatch(*after, QStringLiteral("a-1"))->batchNumber, QStringLiteral("AX 01"));
  EXPECT_EQ(after->purchaseLines().at(0).batchId, QStringLiteral("a-1"));
  EXPECT_NO_THROW(engine::validateInventory(*after));

  // Each change breaks one field of an otherwise matching restock, dates by a single day and cost
  // by a single minor unit. An unknown batchId gets the same refusal as a mismatch.
  const std::function<void(PurchaseItem&)> mismatches[] = {
      [](auto& i) { i.supplierId = QStringLiteral("sup-b"); },
      [](auto& i) { i.supplierId.reset(); },
      [](auto& i) { i.expiresAt = day(2027, 6, 2); },
      [](auto& i) { i.manufacturedAt = day(2025, 1, 2); },
      [](auto& i) { i.unitPriceMinor = 51; },
      [](auto& i) { i.batchNumber = QStringLiteral("AX 02"); },
      [](auto& i) { i.medicineId = QStringLiteral("para"); },
      [](auto& i) { i.batchId = QStringLiteral("missing"); },
  };
  for (const auto& change : mismatches) {
    PurchaseItem item = restock();
    change(item);
    expectRefusal([&] { confirm(purchaseOf({item})); }, QStringLiteral("batchId"),
                  QStringLiteral("Existing batch metadata, supplier and cost must match."));
  }

  // A batch without a recorded purchase rate cannot match any entered cost. The reset is needed
  // because earlier calls have already built the snapshot.
  world.data.batches[0].purchaseRateMinor.reset();
  built.reset();
  expectRefusal([&] { confirm(purchaseOf({restock()})); }, QStringLiteral("batchId"),
                QStringLiteral("Existing batch metadata, supplier and cost must match."));
}

TEST_F(PurchaseEngineTest, RestockStaysWithinTheBatchLimit) {
  // With 10 units in stock, 999990 more reaches exactly 1000000 and is accepted; one more is
  // refused. The line quantity itself is within range in both cases, so it is the batch total that
  // decides.
  EXPECT_EQ(findBatch(*confirm(purchaseOf({restock(999990)})), QStringLiteral("a-1"))->quantity, 1000000);
  expectRefusal([&] { confirm(purchaseOf({restock(999991)})); }, QStringLiteral("quantity"),
                QStringLiteral("Batch quantity exceeds the stock limit."));
}

TEST_F(PurchaseEngineTest, ANewBatchMayNotRepeatAnExistingNumberOfItsMedicine) {
  // Without a batchId the line asks for a new batch, and its number equals "AX 01" once case and
  // spacing are ignored. The engine refuses instead of silently restocking.
  expectRefusal([&] { confirm(purchaseOf({newItem("amox", " ax  01 ")})); }, QStringLiteral("batchNumber"),
                QStringLiteral("Batch exists; supply its batchId to restock."));
  const SnapshotPtr after = confirm(purchaseOf({newItem("para", "ax 01")}));
  EXPECT_EQ(after->batches().size(), 2);
}

TEST_F(PurchaseEngineTest, ConvertsEnteredPricesAndAcceptsStockExpiringToday) {
  // 1000 in INR must come with a rate of 1600; the rule test below shows that 1599 is refused.
  PurchaseItem item = newItem("amox", "INR", 1, 1600);
  item.originalPrice = MedicinePrice{1000, MedicineCurrency::inr, 1};
  // Expiry at 06:00 and manufacture at 23:00 on the same day are accepted, because both are judged
  // as calendar days. Comparing the times would put expiry before manufacture.
  item.expiresAt = DateTime::wallClock(2026, 11, 10, 6);
  item.manufacturedAt = DateTime::wallClock(2026, 11, 10, 23);
  const SnapshotPtr after = confirm(purchaseOf({item}));
  EXPECT_EQ(after->batches().last().expiresAt, day(2026, 11, 10));
  EXPECT_EQ(after->batches().last().purchasePrice, item.originalPrice);
}

// Several cases break a later rule as well, so the expected message also fixes the order of the
// checks. Moving a check in the engine can fail a case even when each rule still works.
TEST_F(PurchaseEngineTest, RefusesCommandRulesInOrder) {
  QList<PurchaseItem> tooMuch;  // 91 lines of 10^14 pass 9 * 10^15
  for (int i = 0; i < 91; ++i) {
    // The batch numbers differ so that the duplicate check does not fire before the total is
    // reached. The pointer from constData() is valid until the end of this full expression, and
    // newItem copies the text before then.
    tooMuch << newItem("amox", QStringLiteral("B%1").arg(i).toLatin1().constData(), 1000000, 100000000);
  }
  struct Case {
    const char* name;
    std::function<void(CreatePurchaseCommand&)> change;
    const char* field;
    QString message;
  };
  // The explicit reference return type matters: with a deduced type the lambda would return a
  // copy, and the changes made in the cases would be lost.
  auto first = [](CreatePurchaseCommand& c) -> PurchaseItem& { return c.items[0]; };
  const Case cases[] = {
      {"long key",
       [](auto& c) {
         // One character over the limit of 100. The cleared invoice shows that the key is checked
         // first.
         c.idempotencyKey = QString(101, u'k');
         c.invoice.clear();
       },
       "idempotencyKey",
       QStringLiteral("Supply a stable, nonblank key of at most 100 characters without outer whitespace.")},
      {"blank invoice",
       [](auto& c) {
         c.invoice = QStringLiteral("\t");
         c.items.clear();
       },
       "invoice", QStringLiteral("Enter 1 through 100 characters.")},
      {"no items", [](auto& c) { c.items.clear(); }, "items", QStringLiteral("Add at least one item.")},
      {"unknown medicine",
       [&](auto& c) {
         // The batch number is blank as well, so the medicine must be looked up before the number
         // is checked.
         first(c).medicineId = QStringLiteral("ghost");
         first(c).batchNumber.clear();
       },
       "medicineId", QStringLiteral("Unknown medicine: ghost.")},
      {"blank batch number",
       [&](auto& c) {
         first(c).batchNumber = QStringLiteral("  ");
         first(c).quantity = 0;
       },
       "batchNumber", QStringLiteral("Enter 1 through 100 characters.")},
      {"long batch number", [&](auto& c) { first(c).batchNumber = QString(101, u'n'); }, "batchNumber",
       QStringLiteral("Enter 1 through 100 characters.")},
      {"duplicate batch",
       [](auto& c) {
         // " n1 " and "N1" are the same number after normalising. The second line's zero quantity
         // shows that duplicates are reported before its quantity.
         c.items << newItem("amox", " n1 ", 0);
         c.items[0].batchNumber = QStringLiteral("N1");
       },
       "items", QStringLiteral("Duplicate batch.")},
      {"zero quantity",
       [&](auto& c) {
         // The negative price would be refused too, but quantity comes first.
         first(c).quantity = 0;
         first(c).unitPriceMinor = -1;
       },
       "quantity", QStringLiteral("Quantity must be 1 through 1000000.")},
      {"quantity too large", [&](auto& c) { first(c).quantity = 1000001; }, "quantity",
       QStringLiteral("Quantity must be 1 through 1000000.")},
      {"price too large", [&](auto& c) { first(c).unitPriceMinor = 100000001; }, "unitPriceMinor",
       QStringLiteral("Price must be 0 through 100000000 minor units.")},
      {"inconsistent rate",
       [&](auto& c) {
         // One unit short of the 1600 that 1000 in INR converts to. The unknown supplier shows
         // that the rate is checked earlier.
         first(c).unitPriceMinor = 1599;
         first(c).originalPrice = MedicinePrice{1000, MedicineCurrency::inr, 1};
         first(c).supplierId = QStringLiteral("ghost");
       },
       "rate", QStringLiteral("Inconsistent normalized NPR purchase rate.")},
      {"NPR price must equal the rate",
       [&](auto& c) {
         // NPR converts one to one, so an entered 41 does not fit the line's rate of 40.
         first(c).originalPrice = MedicinePrice{41, MedicineCurrency::npr, 1};
       },
       "rate", QStringLiteral("Inconsistent normalized NPR purchase rate.")},
      {"unknown rate version",
       [&](auto& c) {
         first(c).originalPrice = MedicinePrice{40, MedicineCurrency::npr, 2};
       },
       "rate", QStringLiteral("Invalid purchase price conversion.")},
      {"entered amount out of range",
       [&](auto& c) {
         // An entered amount above 100000000 is refused as an invalid conversion, before it is
         // compared with the line's rate.
         first(c).originalPrice = MedicinePrice{100000001, MedicineCurrency::inr, 1};
       },
       "rate", QStringLiteral("Invalid purchase price conversion.")},
      {"unknown supplier",
       [&](auto& c) {
         // The manufacture date is out of range as well, so the supplier check has to come before
         // the dates.
         first(c).supplierId = QStringLiteral("ghost");
         first(c).manufacturedAt = day(1899, 1, 1);
       },
       "supplierId", QStringLiteral("Select a known supplier.")},
      {"manufactured in 1899", [&](auto& c) { first(c).manufacturedAt = day(1899, 12, 31); }, "manufacturedAt",
       QStringLiteral("Invalid manufacture date.")},
      {"manufactured after today", [&](auto& c) { first(c).manufacturedAt = day(2026, 11, 11); }, "manufacturedAt",
       QStringLiteral("Invalid manufacture date.")},
      {"expired yesterday", [&](auto& c) { first(c).expiresAt = DateTime::wallClock(2026, 11, 9, 23, 59); },
       "expiresAt", QStringLiteral("Cannot receive expired or invalid stock.")},
      {"expires before manufacture",
       [&](auto& c) {
         first(c).manufacturedAt = day(2026, 11, 10);
         first(c).expiresAt = day(2026, 11, 9);
       },
       "expiresAt", QStringLiteral("Cannot receive expired or invalid stock.")},
      {"expires in 2201", [&](auto& c) { first(c).expiresAt = day(2201, 1, 1); }, "expiresAt",
       QStringLiteral("Cannot receive expired or invalid stock.")},
      {"total too large",
       [&](auto& c) {
         // The negative payment would be refused on its own; the total is checked first.
         c.items = tooMuch;
         c.paidMinor = -1;
       },
       "totalMinor", QStringLiteral("Invoice total exceeds the safe limit.")},
      {"negative payment", [](auto& c) { c.paidMinor = -1; }, "paidMinor",
       QStringLiteral("Purchase payment must be between zero and the purchase total.")},
      {"payment above total", [](auto& c) { c.paidMinor = 401; }, "paidMinor",
       QStringLiteral("Purchase payment must be between zero and the purchase total.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from a fresh valid command worth 400, which is why a payment of 401 is the
    // smallest one above the total.
    CreatePurchaseCommand command = purchaseOf({newItem("amox", "N1", 10, 40)});
    c.change(command);
    expectRefusal([&] { confirm(command); }, QString::fromLatin1(c.field), c.message);
  }
}

TEST_F(PurchaseEngineTest, RefusesAnInvoiceWhoseKeyIsTaken) {
  const SnapshotPtr first = confirm(purchaseOf({newItem("amox", "N1")}));
  CreatePurchaseCommand second = purchaseOf({newItem("amox", "N2")});
  // A new key keeps this from being taken as a replay, and the different batch number avoids the
  // batch checks. What remains is the invoice, where "sup  1" counts as "SUP 1".
  second.idempotencyKey = QStringLiteral("purchase-2");
  second.invoice = QStringLiteral("sup  1");
  expectRefusal([&] { MockBusinessEngine(first).confirmPurchase(second); }, QStringLiteral("invoice"),
                QStringLiteral("Purchase invoice already exists."));
}

TEST_F(PurchaseEngineTest, ReplayReturnsTheSameSnapshotOnlyForTheSamePurchase) {
  // Both lines belong to sup-a, so the payment of 100 is allowed. The early expiry is set so that
  // the goods have expired by the later date used below.
  PurchaseItem fresh = newItem("para", "N1", 4, 25);
  fresh.originalPrice = MedicinePrice{25, MedicineCurrency::npr, 1};
  fresh.expiresAt = day(2026, 12, 1);
  fresh.supplierId = QStringLiteral("sup-a");
  const CreatePurchaseCommand command = purchaseOf({restock(5), fresh}, 100);
  const SnapshotPtr confirmed = confirm(command);
  EXPECT_EQ(MockBusinessEngine(confirmed).confirmPurchase(command), confirmed);

  // A replay months later is judged by the day the goods were received.
  SnapshotData later;
  // On this date the second line would be refused as expired if it were received anew. Stock
  // movements are not copied, so the replay has to be recognised without them.
  later.referenceDate = day(2027, 3, 1);
  later.batches = confirmed->batches();
  later.medicines = confirmed->medicines();
  later.suppliers = confirmed->suppliers();
  later.purchases = confirmed->purchases();
  later.purchaseLines = confirmed->purchaseLines();
  later.ledger = confirmed->ledger();
  const SnapshotPtr laterSnapshot = DashboardSnapshot::create(later);
  EXPECT_EQ(MockBusinessEngine(laterSnapshot).confirmPurchase(command), laterSnapshot);

  CreatePurchaseCommand respelled = command;
  // Spacing in the invoice and letter case in the batch number do not make it a different
  // purchase.
  respelled.invoice = QStringLiteral("SUP  1 ");
  respelled.items[1].batchNumber = QStringLiteral("n1");
  EXPECT_EQ(MockBusinessEngine(confirmed).confirmPurchase(respelled), confirmed);

  // Each entry differs from the confirmed purchase in a way that must not pass as a replay. The
  // invoice is stricter here than in the duplicate check: "sup 1" in lower case is refused.
  const std::function<void(CreatePurchaseCommand&)> changes[] = {
      [](auto& c) {
        // 5 * 20 equals the original 4 * 25, so the invoice total is unchanged and comparing
        // totals would miss the difference. The entered price is dropped because 25 would no
        // longer agree with the rate.
        c.items[1].quantity = 5;
        c.items[1].unitPriceMinor = 20;
        c.items[1].originalPrice.reset();
      },
      [](auto& c) { c.items[1].originalPrice.reset(); },
      [](auto& c) { c.paidMinor = 99; },
      [](auto& c) { c.invoice = QStringLiteral("sup 1"); },
      [](auto& c) { c.items[1].batchId = QStringLiteral("a-1"); },
      [](auto& c) { c.items[1].expiresAt = day(2026, 12, 2); },
      [](auto& c) {
        c.items.removeLast();
        c.paidMinor = 0;
      },
  };
  for (const auto& change : changes) {
    CreatePurchaseCommand other = command;
    change(other);
    expectRefusal([&] { MockBusinessEngine(confirmed).confirmPurchase(other); }, QStringLiteral("idempotencyKey"),
                  QStringLiteral("Key already used for another purchase."));
  }
}

TEST_F(PurchaseEngineTest, RefusesGeneratedIdsThatAlreadyExist) {
  // Takes the id the new batch will get, but with another medicine and number, so the refusal
  // comes from the id and not from the duplicate number rule.
  MedicineBatch& squatter = world.batch(kPurchaseId + QStringLiteral("/batch-1"), QStringLiteral("para"), 1);
  squatter.batchNumber = QStringLiteral("OTHER");
  expectRefusal([&] { confirm(purchaseOf({newItem("amox", "N1")})); }, QStringLiteral("batchId"),
                QStringLiteral("Batch ID collision."));

  PurchaseLine stray;
  stray.id = kPurchaseId + QStringLiteral("/line-1");
  // A restock creates no new batch, so the batch id taken above does not interfere and the
  // collision is on the line id.
  world.data.purchaseLines << stray;
  built.reset();
  expectRefusal([&] { confirm(purchaseOf({restock()})); }, QStringLiteral("idempotencyKey"),
                QStringLiteral("Generated ID collision."));
}

TEST_F(PurchaseEngineTest, ANewBatchTakesOverItsOrphanHistory) {
  // A confirmed movement already names the id the new batch will get; the
  // batch then cannot reconcile and the purchase is refused.
  StockMovement orphan;
  orphan.id = QStringLiteral("orphan");
  orphan.batchId = kPurchaseId + QStringLiteral("/batch-1");
  // The history would hold these 3 units besides the 10 received, while the new batch records just
  // 10.
  orphan.quantity = 3;
  world.data.stockMovements << orphan;
  expectRefusal([&] { confirm(purchaseOf({newItem("amox", "N1")})); }, QStringLiteral("inventory"),
                QStringLiteral("Stock history does not reconcile for ") + orphan.batchId + u'.');
}

// Approval is already given and the batch is "a-1", so tests vary just the change and the reason.
AdjustStockCommand adjustment(std::int64_t change, const QString& reason = QStringLiteral("Broken strip")) {
  return AdjustStockCommand{QStringLiteral("adj-1"), QStringLiteral("a-1"), change, reason, true};
}

TEST_F(PurchaseEngineTest, AdjustmentChangesTheBatchAndRecordsTheMovement) {
  // Removing all 10 units is allowed, since stock may reach zero. The line break in the reason is
  // collapsed like any other whitespace.
  const SnapshotPtr after = adjust(adjustment(-10, QStringLiteral("  Broken \n strip ")));
  EXPECT_EQ(after->batches().at(0).quantity, 0);
  StockMovement expected;
  expected.id = kAdjustmentId;
  expected.date = day(2026, 11, 10);
  expected.reference = QStringLiteral("Broken strip");
  expected.medicineId = QStringLiteral("amox");
  expected.batchId = QStringLiteral("a-1");
  expected.kind = MovementKind::adjustment;
  expected.quantity = -10;
  expected.unitPriceMinor = 0;
  expected.status = ConfirmationStatus::confirmed;
  EXPECT_EQ(after->stockMovements(), QList<StockMovement>{expected});
  EXPECT_NO_THROW(engine::validateInventory(*after));
  // Starts again from the original 10 units, not from the emptied batch, and reaches exactly the
  // limit of 1000000.
  EXPECT_EQ(adjust(adjustment(999990))->batches().at(0).quantity, 1000000);
}

TEST_F(PurchaseEngineTest, AdjustmentRefusesRulesInOrder) {
  struct Case {
    const char* name;
    AdjustStockCommand command;
    const char* field;
    QString message;
  };
  const QString quantityMessage = QStringLiteral("Enter a nonzero whole adjustment within the quantity limit.");
  const QString physicalMessage = QStringLiteral("Adjustment would create invalid physical stock.");
  // The commands break several rules at once to fix the order: key, reason, approval, quantity,
  // then batch. The smallest 64-bit value is included because its absolute value does not fit the
  // type, so a range check that negates it would overflow. With 10 in stock, -11 and 999991 each
  // miss the physical limits by one.
  const Case cases[] = {
      {"blank key",
       {QString(), QString(), 0, QString(), false},
       "idempotencyKey",
       QStringLiteral("Supply a stable, nonblank key of at most 100 characters without outer whitespace.")},
      {"blank reason",
       {QStringLiteral("k"), QString(), 0, QStringLiteral(" \n"), false},
       "reason",
       QStringLiteral("Enter 1 through 500 characters.")},
      {"long reason",
       {QStringLiteral("k"), QString(), 0, QString(501, u'r'), false},
       "reason",
       QStringLiteral("Enter 1 through 500 characters.")},
      {"no approval, before the batch",
       {QStringLiteral("k"), QStringLiteral("ghost"), 0, QStringLiteral("r"), false},
       "approval",
       QStringLiteral("Explicit demo approval is required.")},
      {"zero change",
       {QStringLiteral("k"), QStringLiteral("ghost"), 0, QStringLiteral("r"), true},
       "quantity",
       quantityMessage},
      {"change too large",
       {QStringLiteral("k"), QStringLiteral("ghost"), 1000001, QStringLiteral("r"), true},
       "quantity",
       quantityMessage},
      {"change too small",
       {QStringLiteral("k"), QStringLiteral("ghost"), std::numeric_limits<std::int64_t>::min(), QStringLiteral("r"),
        true},
       "quantity",
       quantityMessage},
      {"unknown batch",
       {QStringLiteral("k"), QStringLiteral("ghost"), -1, QStringLiteral("r"), true},
       "batchId",
       QStringLiteral("Unknown batch.")},
      {"below zero",
       {QStringLiteral("k"), QStringLiteral("a-1"), -11, QStringLiteral("r"), true},
       "quantity",
       physicalMessage},
      {"above the batch limit",
       {QStringLiteral("k"), QStringLiteral("a-1"), 999991, QStringLiteral("r"), true},
       "quantity",
       physicalMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectRefusal([&] { adjust(c.command); }, QString::fromLatin1(c.field), c.message);
  }
}

TEST_F(PurchaseEngineTest, AdjustmentReplayIsRecognisedByItsMovement) {
  const SnapshotPtr adjusted = adjust(adjustment(-2));
  const MockBusinessEngine engine(adjusted);
  // Spacing in the reason is ignored when a replay is compared, but letter case counts, as the
  // refusal of "broken strip" below shows.
  EXPECT_EQ(engine.adjustStock(adjustment(-2, QStringLiteral(" Broken  strip"))), adjusted);
  // A replay is returned unchecked, even from a snapshot that no longer
  // reconciles.
  PersistentList<MedicineBatch> drifted = adjusted->batches();
  // The adjusted batch really holds 8, so 99 contradicts its history. The movement stays in the
  // snapshot, and that is what identifies the replay.
  drifted[0].quantity = 99;
  SnapshotChanges drift;
  drift.batches = drifted;
  const SnapshotPtr unreconciled = adjusted->copyWith(drift);
  EXPECT_EQ(MockBusinessEngine(unreconciled).adjustStock(adjustment(-2)), unreconciled);

  for (const AdjustStockCommand& other : {adjustment(-3), adjustment(-2, QStringLiteral("broken strip"))}) {
    expectRefusal([&] { engine.adjustStock(other); }, QStringLiteral("idempotencyKey"),
                  QStringLiteral("Key already used for a different adjustment."));
  }
  // The second batch must exist so that the refusal below is about the reused key and not about an
  // unknown batch.
  world.batch(QStringLiteral("a-2"), QStringLiteral("amox"), 4);
  built.reset();
  AdjustStockCommand elsewhere = adjustment(-2);
  elsewhere.batchId = QStringLiteral("a-2");
  const SnapshotPtr withSecondBatch = adjust(adjustment(-2));
  expectRefusal([&] { MockBusinessEngine(withSecondBatch).adjustStock(elsewhere); }, QStringLiteral("idempotencyKey"),
                QStringLiteral("Key already used for a different adjustment."));
}

TEST_F(PurchaseEngineTest, AdjustmentChecksStockBeforeAndAfterTheWrite) {
  // The limit covers stock across medicines: 999000 + 10 + 990 is exactly 1000000 and passes,
  // while 991 goes over it although the batch itself would hold just 1001.
  world.batch(QStringLiteral("big"), QStringLiteral("para"), 999000);
  expectRefusal([&] { adjust(adjustment(991)); }, QStringLiteral("inventory"),
                QStringLiteral("Inventory exceeds safe aggregate limits."));
  EXPECT_EQ(adjust(adjustment(990))->batches().at(0).quantity, 1000);

  // Changes the quantity without a matching movement. The adjustment by -1 would bring the batch
  // back to 10, but it also adds a movement, so the difference of one remains and the command is
  // refused.
  world.data.batches[0].quantity = 11;
  built.reset();
  expectRefusal([&] { adjust(adjustment(-1)); }, QStringLiteral("inventory"),
                QStringLiteral("Stock history does not reconcile for a-1."));
}

}  // namespace mock_business_engine_purchase_test
}  // namespace carvelo
