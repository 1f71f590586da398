/*
 * Builds one snapshot with hand-made sales, a receipt, a return and a supplier payment, then
 * checks what a party's account derives from it. A test looks the party up through LedgerView,
 * builds a PartyAccount over the same snapshot and lets the account fill table models, whose cells
 * are compared as displayed text. The expected sums follow from the minor-unit amounts set in
 * accountWorld(), so changing an amount there changes expectations further down. Nothing is loaded
 * or saved, and no event loop is needed.
 */
#include "features/ledger/party_account.h"

#include "core/queries/ledger_view.h"
#include "data/demo_repository.h"
#include "ui/design_system/paged_rows_model.h"

#include "features/ledger/operations_test_support.h"

#include <gtest/gtest.h>

namespace carvelo {
namespace party_account_test {

// Reads the display role, Qt's default for data(). An invalid index yields an empty string instead
// of a crash, which is why the tests check the row count before they compare cells.
QString cell(const PagedRowsModel& model, int row, int column) { return model.index(row, column).data().toString(); }

// The demo shop plus Maya Gurung's one sale (1,000.00, 400.00 paid, 100.00
// returned as credit), Nima's sale with one paisa open, and a payment to
// supplier-1 against p1.
SnapshotPtr accountWorld() {
  const SnapshotPtr base = builtInDemoSnapshot();
  const DateTime day = base->referenceDate();
  PersistentList<Sale> sales = base->sales();
  Sale maya;
  maya.id = QStringLiteral("maya-1");
  maya.invoice = QStringLiteral("INV-MAYA");
  maya.customer = QStringLiteral("Maya Gurung");
  maya.date = day;
  maya.totalMinor = 100000;
  maya.paidMinor = 40000;
  sales.append(maya);
  // The copy keeps Maya's date, while id, invoice, customer and both amounts are replaced. The
  // sale stays open by 10001 - 10000 = 1 minor unit, the smallest balance that can still be paid.
  Sale nima = maya;
  nima.id = QStringLiteral("nima-1");
  nima.invoice = QStringLiteral("INV-NIMA");
  nima.customer = QStringLiteral("Nima");
  nima.totalMinor = 10001;
  nima.paidMinor = 10000;
  sales.append(nima);
  PersistentList<CashReceipt> receipts = base->receipts();
  // The receipt repeats the 40000 of maya.paidMinor and refers to the sale by id, whereas the
  // payments table is expected to show the sale's invoice number. Keep the two amounts equal when
  // changing either.
  receipts.append(CashReceipt{day, 40000, QStringLiteral("maya-1")});
  PersistentList<LedgerReturn> returns;
  returns.append(LedgerReturn{QStringLiteral("r1"), QStringLiteral("maya-line"), QStringLiteral("m1"),
                              QStringLiteral("b1"), QStringLiteral("maya-1"), QStringLiteral("Wrong strength"),
                              PartyKind::customer, 1, 10000, 0, true, day});
  PersistentList<LedgerPayment> payments;
  payments.append(LedgerPayment{QStringLiteral("pay-1"), QStringLiteral("p1"), QStringLiteral("supplier-1"), 5000, day,
                                PartyKind::supplier});
  return base->copyWith(
      SnapshotChanges{.sales = sales,
                      .receipts = receipts,
                      .ledger = base->ledger().copyWith(LedgerChanges{.payments = payments, .returns = returns})});
}

// The lookup result is dereferenced unchecked, so the name must be one the snapshot knows as a
// customer. The id is derived from the name because the sales added above carry only a customer
// name.
Party customer(const SnapshotPtr& shop, const QString& name) {
  return *LedgerView(shop).party(PartyKind::customer, legacyCustomerId(name));
}

// Maya owes 100000 - 40000 paid - 10000 returned as credit = 50000, shown as NPR 500.00 both in
// the balance and in the statement row.
TEST(PartyAccount, ACustomersStatementPaymentsAndReturns) {
  const SnapshotPtr shop = accountWorld();
  const PartyAccount account(shop, customer(shop, QStringLiteral("Maya Gurung")));
  EXPECT_EQ(account.balanceText(), QStringLiteral("Receivable: NPR 500.00"));
  EXPECT_TRUE(account.canRecordPayment());

  // The numbers fit the columns read in these tests: up to column 4 in statements and returns, up
  // to column 2 in payments.
  PagedRowsModel statement(5), payments(3), returns(5);
  account.showStatement(statement);
  account.showPayments(payments);
  account.showReturns(returns);
  ASSERT_EQ(statement.rowCount(), 1);
  EXPECT_EQ((QStringList{cell(statement, 0, 0), cell(statement, 0, 1), cell(statement, 0, 2), cell(statement, 0, 3)}),
            (QStringList{QStringLiteral("2026-11-10"), QStringLiteral("INV-MAYA"), QStringLiteral("NPR 1,000.00"),
                         QStringLiteral("NPR 500.00")}));
  EXPECT_EQ(account.saleAt(0).id, QStringLiteral("maya-1"));
  ASSERT_EQ(payments.rowCount(), 1);
  EXPECT_EQ(cell(payments, 0, 1), QStringLiteral("INV-MAYA"));
  EXPECT_EQ(cell(payments, 0, 2), QStringLiteral("NPR 400.00"));
  ASSERT_EQ(returns.rowCount(), 1);
  EXPECT_EQ((QStringList{cell(returns, 0, 1), cell(returns, 0, 2), cell(returns, 0, 3), cell(returns, 0, 4)}),
            (QStringList{QStringLiteral("1"), QStringLiteral("NPR 100.00"), QStringLiteral("NPR 0.00"),
                         QStringLiteral("Wrong strength")}));
}

// The payment of 5000 against p1 lowers only its open amount: 4,200.00 stays the total and
// 4,200.00 - 50.00 = 4,150.00 remains.
TEST(PartyAccount, ASuppliersPurchasesAndPaymentsOut) {
  const SnapshotPtr shop = accountWorld();
  const PartyAccount account(shop, *LedgerView(shop).party(PartyKind::supplier, QStringLiteral("supplier-1")));
  EXPECT_TRUE(account.balanceText().startsWith(QStringLiteral("Payable: NPR ")));
  PagedRowsModel statement(5), payments(3);
  account.showStatement(statement);
  account.showPayments(payments);
  ASSERT_EQ(statement.rowCount(), 3) << "p1, p3, and p4 for the line from one of its batches";
  EXPECT_EQ(cell(statement, 0, 1), QStringLiteral("PUR-260801"));
  EXPECT_EQ(cell(statement, 0, 2), QStringLiteral("NPR 4,200.00"));
  EXPECT_EQ(cell(statement, 0, 3), QStringLiteral("NPR 4,150.00"));
  EXPECT_EQ(cell(statement, 0, 4), QStringLiteral("Confirmed receipt"));
  EXPECT_EQ(cell(statement, 2, 2), QStringLiteral("NPR 900.00"));
  ASSERT_EQ(payments.rowCount(), 1);
  EXPECT_EQ((QStringList{cell(payments, 0, 0), cell(payments, 0, 1), cell(payments, 0, 2)}),
            (QStringList{QStringLiteral("2026-11-10"), QStringLiteral("p1"), QStringLiteral("NPR 50.00")}));
}

// Nima marks the lower limit with exactly one minor unit open, and Kesha Lorvin is the case where
// no payment is offered.
TEST(PartyAccount, PaymentNeedsAtLeastOnePaisaOpen) {
  const SnapshotPtr shop = accountWorld();
  const struct {
    QString name;
    bool payable;
  } cases[] = {{QStringLiteral("Kesha Lorvin"), false}, {QStringLiteral("Nima"), true}};
  for (const auto& row : cases) {
    const PartyAccount account(shop, customer(shop, row.name));
    EXPECT_EQ(account.canRecordPayment(), row.payable) << row.name.toStdString();
  }
}

}  // namespace party_account_test
}  // namespace carvelo
