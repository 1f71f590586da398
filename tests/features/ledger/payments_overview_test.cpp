/*
 * Checks the totals and party rows of the payments overview against a LedgerView built from the
 * snapshot the fixture started with. The test world adds three payments that differ in kind and
 * date, and can cut one batch loose from its supplier. One test covers the totals, the other the
 * purchases without a supplier and the party lists, both as data and as the table models that
 * display them.
 */
#include "features/ledger/payments_overview.h"

#include "app/location.h"
#include "app/party_paths.h"
#include "core/queries/ledger_view.h"
#include "features/ledger/operations_test_support.h"
#include "ui/design_system/paged_rows_model.h"

#include <gtest/gtest.h>

namespace carvelo {
namespace payments_overview_test {

using testing::OperationsFixture;

// The amount is in minor units, so 5000 is NPR 50.00. The party fields are the same whatever the
// kind, which leaves kind, amount and date to tell the payments apart.
LedgerPayment payment(const QString& id, PartyKind kind, std::int64_t amount, const DateTime& date) {
  return LedgerPayment{id, QStringLiteral("p1"), QStringLiteral("supplier-1"), amount, date, kind};
}

// The demo shop with three ledger payments, and batch b7 without a
// supplier, so purchase p5 (30 units at 25.00) is owed to no supplier.
SnapshotPtr paymentsWorld(bool unlinked) {
  const SnapshotPtr base = builtInDemoSnapshot();
  PersistentList<MedicineBatch> batches = base->batches();
  for (qsizetype i = 0; i < batches.size(); ++i) {
    // An empty supplierId is what makes the purchase of this batch count as unlinked; with the
    // flag off the batch keeps its supplier.
    if (unlinked && batches.at(i).id == QStringLiteral("b7")) batches[i].supplierId = std::nullopt;
  }
  PersistentList<LedgerPayment> payments;
  payments.append(payment(QStringLiteral("pay-1"), PartyKind::supplier, 5000, base->referenceDate()));
  // Dated after the business day, so it must stay out of the supplier total.
  payments.append(payment(QStringLiteral("pay-2"), PartyKind::supplier, 7000, DateTime::wallClock(2026, 12, 1)));
  payments.append(payment(QStringLiteral("pay-3"), PartyKind::customer, 9999, base->referenceDate()));
  return base->copyWith(
      SnapshotChanges{.batches = batches, .ledger = base->ledger().copyWith(LedgerChanges{.payments = payments})});
}

TEST(PaymentsOverview, FiguresLeaveOutPaymentsDatedAfterTheBusinessDay) {
  OperationsFixture f(LedgerWorkspace::payments, paymentsWorld(false));
  const PaymentsOverview overview(*f.screen);
  const LedgerView view(f.start);
  EXPECT_EQ(overview.receivables(), view.receivables());
  EXPECT_EQ(overview.payables(), view.payables());
  // Just pay-1 counts: pay-2 is dated later and pay-3 is a customer's. Ignoring the date would
  // give 12000.
  EXPECT_EQ(overview.supplierCashPayments(), 5000);
  EXPECT_FALSE(overview.hasUnlinked());
  EXPECT_TRUE(overview.unlinked().isEmpty());
}

TEST(PaymentsOverview, PurchasesOwedToNoSupplierAndEveryPartyWithItsBalance) {
  OperationsFixture f(LedgerWorkspace::payments, paymentsWorld(true));
  const PaymentsOverview overview(*f.screen);
  ASSERT_TRUE(overview.hasUnlinked());
  ASSERT_EQ(overview.unlinked().size(), 1);
  EXPECT_EQ(overview.unlinkedRows()->index(0, 0).data().toString(), QStringLiteral("PUR-261110-02"));
  // 30 units at 25.00 make 750.00.
  EXPECT_EQ(overview.unlinkedRows()->index(0, 1).data().toString(), QStringLiteral("NPR 750.00"));

  const LedgerView view(f.start);
  for (const PartyKind kind : {PartyKind::customer, PartyKind::supplier}) {
    const QList<PartyBalanceRow>& rows = kind == PartyKind::customer ? overview.customers() : overview.suppliers();
    PagedRowsModel* model = kind == PartyKind::customer ? overview.customerRows() : overview.supplierRows();
    const QList<Party> parties = view.parties(kind);
    // The sizes are asserted, not just expected, because the loop below uses one row number for
    // both lists and the model.
    ASSERT_EQ(rows.size(), parties.size());
    ASSERT_EQ(model->rowCount(), parties.size());
    for (int row = 0; row < rows.size(); ++row) {
      // Rows must keep the order of the view's parties, since the comparison goes by position.
      EXPECT_EQ(rows.at(row).party, parties.at(row));
      EXPECT_EQ(rows.at(row).balance, view.balance(parties.at(row))) << parties.at(row).name.toStdString();
      EXPECT_EQ(model->index(row, 0).data().toString(), parties.at(row).name);
    }
  }
  const Party pema = *view.party(PartyKind::customer, legacyCustomerId(QStringLiteral("Pema Tulvar")));
  // The id goes into the query through encodeComponent, so the expected path has to be built the
  // same way.
  EXPECT_EQ(partyAccountPath(pema.kind, pema.id), QStringLiteral("/customers?partyId=") + encodeComponent(pema.id));
}

}  // namespace payments_overview_test
}  // namespace carvelo
