/*
 * Checks how a ProcessReturn values returned goods, splits the value between credit and cash, and
 * moves stock. The tests build a LedgerWorld, apply the command with run() and compare the
 * returns, batches and movements of the next snapshot, or read the message from refusalOf(). A
 * return is recorded beside the sale and leaves the sale itself unchanged. Later returns of a line
 * depend on the earlier ones, so their order matters.
 */
#include <gtest/gtest.h>

#include "core/engine/ledger_engine.h"
#include "ledger_fixture.h"

using namespace carvelo;
using namespace carvelo::ledger_testing;

namespace ledger_engine_returns_test {

// Sale s1 (3 units of batch b1 at 40, discount 20: net 100), open at 60;
// purchase p1 of 10 units of batch b2 from supplier sup at 30, unpaid.
LedgerWorld returnWorld() {
  LedgerWorld world;
  world.supplier("sup", "Himal");
  world.batch("b1", 5);
  world.batch("b2", 4, QString("sup"));
  world.sale("s1", "Asha", 100, 40);
  world.saleLine("sl1", "s1", "b1", 3, 40, 20);
  world.purchase("p1");
  world.purchaseLine("pl1", "p1", "b2", 10, 30);
  return world;
}

ProcessReturn customerReturn(const QString& key, std::int64_t quantity, bool restock = true,
                             const QString& lineId = "sl1") {
  // The blanks around the reason are deliberate: the recorded return and the movement's reference
  // are expected to hold it trimmed.
  return ProcessReturn{key, lineId, " damaged ", PartyKind::customer, quantity, restock};
}

ProcessReturn supplierReturn(const QString& key, std::int64_t quantity) {
  // Restocking is false here, as goods sent back to a supplier leave the stock.
  return ProcessReturn{key, "pl1", "expired stock", PartyKind::supplier, quantity, false};
}

TEST(LedgerEngineReturns, CustomerReturnRestocksWithAMovement) {
  const auto snapshot = returnWorld().build();
  const auto next = run(snapshot, customerReturn("ret", 2));

  // Value 66 against 60 still open: 6 paid out in cash.
  ASSERT_EQ(next->ledger().returns().size(), 1);
  // Two of three units from a line worth 100 come to 66.67, rounded down to 66. The line total
  // after the discount is what gets divided, not the unit price of 40.
  EXPECT_EQ(next->ledger().returns().first(),
            (LedgerReturn{"ret", "sl1", "med-b1", "b1", "s1", "damaged", PartyKind::customer, 2, 66, 6, true, kToday}));
  EXPECT_EQ(next->batches().at(0).quantity, 7);
  EXPECT_EQ(next->batches().at(1), snapshot->batches().at(1));
  ASSERT_EQ(next->stockMovements().size(), 1);
  // The movement has no transaction line and a price of 0; its link to the return is the id
  // "return:ret". Its quantity of 2 matches the rise of the batch from 5 to 7, so stock history
  // still adds up.
  EXPECT_EQ(next->stockMovements().first(),
            (StockMovement{"return:ret", kToday, QString::fromUtf8("Sales return REF-s1 \u00b7 damaged"), "med-b1",
                           "b1", MovementKind::adjustment, 2, std::nullopt, 0, ConfirmationStatus::confirmed}));
  EXPECT_EQ(next->sales(), snapshot->sales());
}

TEST(LedgerEngineReturns, CustomerReturnWithoutRestockLeavesStock) {
  const auto snapshot = returnWorld().build();
  const auto next = run(snapshot, customerReturn("ret", 1, false));
  EXPECT_EQ(next->batches(), snapshot->batches());
  EXPECT_TRUE(next->stockMovements().isEmpty());
  EXPECT_FALSE(next->ledger().returns().first().restocked);
  EXPECT_EQ(next->ledger().returns().first().cashMinor, 0);  // 33 against 60 open: all credit
}

TEST(LedgerEngineReturns, FullyPaidSaleReturnIsAllCash) {
  LedgerWorld world = returnWorld();
  // With the 100 fully paid there is no open amount to credit, so the whole 33 goes out in cash.
  world.data.sales[0].paidMinor = 100;
  const auto next = run(world.build(), customerReturn("ret", 1));
  EXPECT_EQ(next->ledger().returns().first().amountMinor, 33);
  EXPECT_EQ(next->ledger().returns().first().cashMinor, 33);
}

TEST(LedgerEngineReturns, PartsAddUpToTheLineValue) {
  auto snapshot = returnWorld().build();
  std::int64_t total = 0;
  QList<std::int64_t> values;
  for (const QString key : {"r1", "r2", "r3"}) {
    // Each return is applied to the result of the one before, because its value depends on what
    // was already returned.
    snapshot = run(snapshot, customerReturn(key, 1, false));
    values.append(snapshot->ledger().returns().last().amountMinor);
    total += values.last();
  }
  // The last part takes the rest: two thirds of 100 round down to 66, so the parts are 33, 66 - 33
  // = 33 and 100 - 66 = 34. Rounding each unit by itself would lose 1.
  EXPECT_EQ(values, (QList<std::int64_t>{33, 33, 34}));
  EXPECT_EQ(total, 100);
  EXPECT_EQ(refusalOf(snapshot, customerReturn("r4", 1)),
            "Return quantity exceeds the remaining quantity on the original line.");
}

TEST(LedgerEngineReturns, SupplierReturnLowersStock) {
  const auto snapshot = returnWorld().build();
  const auto next = run(snapshot, supplierReturn("ret", 4));
  const LedgerReturn& entry = next->ledger().returns().first();
  // Four units at 30, with no discount on the line.
  EXPECT_EQ(entry.amountMinor, 120);
  EXPECT_EQ(entry.cashMinor, 0);  // the purchase still owes 300
  EXPECT_FALSE(entry.restocked);
  EXPECT_EQ(next->batches().at(1).quantity, 0);
  ASSERT_EQ(next->stockMovements().size(), 1);
  EXPECT_EQ(next->stockMovements().first().quantity, -4);
  EXPECT_EQ(next->stockMovements().first().reference, QString::fromUtf8("Purchase return REF-p1 \u00b7 expired stock"));

  // Ten units were bought, so 5 would fit the line, but only 4 are left in the batch.
  EXPECT_EQ(refusalOf(snapshot, supplierReturn("ret", 5)), "Insufficient physical stock for this supplier return.");
}

TEST(LedgerEngineReturns, Refusals) {
  LedgerWorld world = returnWorld();
  // The date is the batch's expiry, which has passed by the day the commands run. It matters only
  // when the goods are to go back on the shelf.
  world.batch("b-old", 5, std::nullopt, on(2026, 11, 9));
  // The batch names a supplier that is not registered, which is refused, while a batch naming none
  // is accepted in the last test.
  world.batch("b-ghost", 5, QString("gone"));
  world.saleLine("sl-exp", "s1", "b-old", 2, 10);
  // saleLine() hands back the stored line, so the change applies to the world itself and has to be
  // made before build().
  world.saleLine("sl-pending", "s1", "b1", 2, 10).status = ConfirmationStatus::pending;
  world.saleLine("sl-future", "s1", "b1", 2, 10).date = on(2026, 11, 11);
  world.saleLine("sl-nobatch", "s1", "missing", 2, 10);
  world.purchaseLine("pl-ghost", "p1", "b-ghost", 2, 10);
  // Two of the three units of sl1 are already back, so one more is accepted and two are refused.
  world.data.ledger = world.data.ledger.copyWith(LedgerChanges{
      .returns =
          QList<LedgerReturn>{{"old", "sl1", "m", "b1", "s1", "x", PartyKind::customer, 2, 66, 0, false, kToday}}});
  const auto snapshot = world.build();

  const QString entry = "Enter a positive return quantity and an audit reason.";
  struct Case {
    ProcessReturn command;
    QString expected;
  };
  // The line is looked up by party kind: "pl1" exists, but a customer return searches the sale
  // lines and does not find it. A pending line gets the same message as a missing one, whereas a
  // future line is found and refused for its date.
  const Case cases[] = {
      {customerReturn("r", 0), entry},
      {customerReturn("r", 1000001), entry},
      {ProcessReturn{"r", "sl1", "  ", PartyKind::customer, 1, true}, entry},
      {ProcessReturn{"r", "sl1", QString(501, 'x'), PartyKind::customer, 1, true}, entry},
      {customerReturn("r", 1, true, "nope"), "Original confirmed transaction line not found."},
      {customerReturn("r", 1, true, "pl1"), "Original confirmed transaction line not found."},
      {customerReturn("r", 1, true, "sl-pending"), "Original confirmed transaction line not found."},
      {customerReturn("r", 1, true, "sl-future"), "Cannot return a future transaction."},
      {customerReturn("r", 2), "Return quantity exceeds the remaining quantity on the original line."},
      {customerReturn("r", 1), "accepted"},
      {customerReturn("r", 1, true, "sl-nobatch"), "Original batch not found."},
      {ProcessReturn{"r", "pl-ghost", "x", PartyKind::supplier, 1, false},
       "The original batch has no recorded supplier."},
      {customerReturn("r", 1, true, "sl-exp"),
       "Expired customer returns cannot be restocked. Record them as not restocked."},
      {customerReturn("r", 1, false, "sl-exp"), "accepted"},
      // Supplier returns of one line count apart from customer returns of it.
      {ProcessReturn{"r", "pl1", "x", PartyKind::supplier, 4, false}, "accepted"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusalOf(snapshot, c.command), c.expected) << c.command.lineId.toStdString();
  }
}

TEST(LedgerEngineReturns, BatchWithoutSupplierMayGoBackToNoSupplier) {
  LedgerWorld world;
  world.batch("b", 3);
  world.purchase("p");
  world.purchaseLine("l", "p", "b", 3, 10);
  // Restocking is requested but has no effect for a supplier: the 3 units leave the batch and the
  // return is recorded as not restocked.
  const auto next = run(world.build(), ProcessReturn{"r", "l", "x", PartyKind::supplier, 3, true});
  EXPECT_EQ(next->batches().first().quantity, 0);
  EXPECT_FALSE(next->ledger().returns().first().restocked);
}

}  // namespace ledger_engine_returns_test
