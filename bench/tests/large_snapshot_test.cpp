/*
 * Checks the generated quarter-size shop that benchmarks run on: that it passes the engine's own
 * validation, has the requested sizes, uses the engine's id forms, comes out the same when built
 * again, and accepts the benchmark commands. Each test takes the snapshot through quarter() and
 * only reads it. The write test gets new snapshots back from the engines and leaves the shared one
 * as its starting point.
 */
#include "support/large_snapshot.h"

#include "core/codec/snapshot_relations.h"
#include "core/engine/engine_rules.h"
#include "core/engine/ledger_engine.h"
#include "core/engine/mock_business_engine.h"
#include "support/bench_commands.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <functional>

namespace carvelo::bench {
namespace large_snapshot_test {

SnapshotPtr quarter() { return largeSnapshot(SnapshotScale::quarter); }

TEST(LargeSnapshot, QuarterSizeIsSound) {
  const SnapshotPtr snapshot = quarter();
  EXPECT_NO_THROW(validateRelations(*snapshot));
  EXPECT_NO_THROW(engine::validateInventory(*snapshot));
  EXPECT_EQ(snapshot->referenceDate(), largeSnapshotReferenceDate());
}

TEST(LargeSnapshot, QuarterSizeHasTheRequestedCounts) {
  const SnapshotPtr snapshot = quarter();
  const SnapshotSizes sizes = sizesOf(SnapshotScale::quarter);
  EXPECT_EQ(snapshot->medicines().size(), sizes.medicines);
  EXPECT_EQ(snapshot->batches().size(), sizes.batches);
  EXPECT_EQ(snapshot->sales().size(), sizes.sales);
  EXPECT_EQ(snapshot->suppliers().size(), sizes.suppliers);
  EXPECT_EQ(snapshot->ledger().parties().size(), sizes.suppliers + sizes.customers);
  // Sales are counted exactly, but lines per sale only on average: between 2.85 and 3.15 passes.
  EXPECT_NEAR(double(snapshot->saleLines().size()) / sizes.sales, 3.0, 0.15);
  // Purchases may miss the requested number by a tenth, so a request for 1000 accepts 900 to 1100.
  EXPECT_NEAR(double(snapshot->purchases().size()) / sizes.purchases, 1.0, 0.1);
  qsizetype recorded = 0;
  for (const LedgerPayment& payment : snapshot->ledger().payments()) {
    // Payments with the purchase-cash prefix are not part of the requested number, so they are
    // left out before the comparison.
    if (!payment.id.startsWith(QStringLiteral("purchase-cash:"))) ++recorded;
  }
  EXPECT_NEAR(double(recorded) / sizes.ledgerPayments, 1.0, 0.1);
  // Each sale or purchase line accounts for one movement, and the rest must be adjustments. With
  // 300 sale lines, 40 purchase lines and 5 adjustments the total has to be 345.
  EXPECT_EQ(
      snapshot->stockMovements().size(), snapshot->saleLines().size() + snapshot->purchaseLines().size() + [&] {
        qsizetype adjustments = 0;
        for (const StockMovement& movement : snapshot->stockMovements()) {
          adjustments += movement.kind == MovementKind::adjustment;
        }
        return adjustments;
      }());
}

TEST(LargeSnapshot, IdsHaveTheEngineForms) {
  const SnapshotPtr snapshot = quarter();
  const QString salePrefix = QStringLiteral("business-sale:");
  for (const Sale& sale : snapshot->sales()) {
    ASSERT_TRUE(sale.id.startsWith(salePrefix)) << sale.id.toStdString();
    // Without the abort option Qt skips invalid characters, and a malformed id would still decode.
    const auto decoded =
        QByteArray::fromBase64Encoding(sale.id.mid(salePrefix.size()).toLatin1(),
                                       QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    ASSERT_TRUE(decoded) << sale.id.toStdString();
  }
  QString invoiceId;
  int n = 0;
  for (const SaleLine& line : snapshot->saleLines()) {
    // Numbering restarts at 1 whenever the invoice changes, so this also requires the lines of a
    // sale to be stored together and in order. Lines of sales A, A, B must end in line-1, line-2,
    // line-1.
    n = line.invoiceId == invoiceId ? n + 1 : 1;
    invoiceId = line.invoiceId;
    ASSERT_EQ(line.id, line.invoiceId + QStringLiteral("/line-") + QString::number(n));
  }
  for (const StockMovement& movement : snapshot->stockMovements()) {
    // Movements that belong to no line have no id form to check here.
    if (movement.lineId) {
      ASSERT_EQ(movement.id, *movement.lineId + QStringLiteral("/movement"));
    }
  }
}

TEST(LargeSnapshot, GenerationIsDeterministic) {
  const SnapshotPtr first = quarter();
  // The second snapshot is built directly instead of being requested through largeSnapshot again,
  // so that the comparison is between two separate generations.
  const SnapshotPtr second = buildLargeSnapshot(SnapshotScale::quarter);
  EXPECT_EQ(first->medicines(), second->medicines());
  EXPECT_EQ(first->batches(), second->batches());
  EXPECT_EQ(first->sales(), second->sales());
  EXPECT_EQ(first->saleLines(), second->saleLines());
  EXPECT_EQ(first->stockMovements(), second->stockMovements());
  EXPECT_EQ(first->ledger().payments(), second->ledger().payments());
  EXPECT_EQ(first->ledger().commands(), second->ledger().commands());
}

// Each benchmark command must be a new write, and the same command again a replay.
TEST(LargeSnapshot, BenchmarkCommandsAreAcceptedOnce) {
  const SnapshotPtr snapshot = quarter();
  // Every command is made from the original snapshot, even when the engine is given a later one.
  // That keeps the second call the same command, which the replay check depends on.
  const std::function<SnapshotPtr(const SnapshotPtr&)> writes[] = {
      [&](const SnapshotPtr& s) { return MockBusinessEngine(s).confirmSale(saleCommand(*snapshot)); },
      [&](const SnapshotPtr& s) { return MockBusinessEngine(s).confirmPurchase(purchaseCommand(*snapshot)); },
      [&](const SnapshotPtr& s) { return LedgerEngine(s).execute(customerPaymentCommand(*snapshot)); },
      [&](const SnapshotPtr& s) { return LedgerEngine(s).execute(supplierPaymentCommand(*snapshot)); },
  };
  for (const auto& write : writes) {
    // Each write starts from the original snapshot, so the four do not build on each other.
    const SnapshotPtr next = write(snapshot);
    EXPECT_NE(next, snapshot);
    // A replay must hand back the snapshot it was given, not an equal new one.
    EXPECT_EQ(write(next), next);
    EXPECT_NO_THROW(validateRelations(*next));
  }
}

}  // namespace large_snapshot_test
}  // namespace carvelo::bench
