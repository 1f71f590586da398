/*
 * Checks the table models behind the movement, sale and purchase histories of one medicine. An
 * AnalyticsReport picks the records of a medicine and a date range from a snapshot; the models
 * then take those records together with the same snapshot, which they need to turn ids into batch
 * names and invoice numbers. Cells give the displayed text, while the history roles carry the raw
 * ids and references that links use.
 */
#include "features/analytics/medicine_history_models.h"

#include "core/queries/analytics_report.h"
#include "features/dashboard/insight_shop.h"

#include <gtest/gtest.h>

namespace carvelo {
namespace medicine_history_models_test {

// The month is taken from the snapshot's reference date and not from today, so the expected rows
// do not change with the clock.
ReportRange november(const SnapshotPtr& shop) {
  return ReportRange::forPeriod(shop->referenceDate(), ReportingPeriod::monthly);
}

TEST(MovementHistoryModel, SignedUnitsBatchNamesAndLinks) {
  const SnapshotPtr shop = testing::insightShop();
  MovementHistoryModel model;
  model.setMovements(shop, AnalyticsReport(shop, november(shop), QStringLiteral("m1")).movementHistory());
  EXPECT_EQ(MovementHistoryModel::titles(), (QStringList{"Date", "Reference", "Batch", "Type", "Units", "Status"}));
  ASSERT_EQ(model.rowCount(), 3);
  const auto cell = [&](int row, int column) { return model.index(row, column).data().toString(); };
  // Newest first.
  EXPECT_EQ(cell(0, MovementHistoryModel::date), QStringLiteral("2026-11-10"));
  EXPECT_EQ(cell(0, MovementHistoryModel::units), QStringLiteral("-3"));
  EXPECT_EQ(cell(0, MovementHistoryModel::batch), QStringLiteral("P-SOON"));
  EXPECT_EQ(cell(1, MovementHistoryModel::type), QStringLiteral("Adjustment"));
  EXPECT_TRUE(model.index(1, 0).data(history_roles::kLineId).isNull()) << "an adjustment names no line";
  EXPECT_EQ(cell(2, MovementHistoryModel::units), QStringLiteral("+12"));
  // The purchase movement does name its line, unlike the adjustment above it.
  EXPECT_EQ(model.index(2, 0).data(history_roles::kLineId).toString(), QStringLiteral("pl1"));
  EXPECT_EQ(cell(2, MovementHistoryModel::status), QStringLiteral("Confirmed"));
}

TEST(LineHistoryModel, AmountsAndEveryStatus) {
  const SnapshotPtr shop = testing::insightShop();
  LineHistoryModel model;
  model.setLines(shop, AnalyticsReport(shop, november(shop), QStringLiteral("m1")).salesHistory());
  ASSERT_EQ(model.rowCount(), 3) << "pending lines are listed, the line after the day is not";
  // The lambda captures the model by reference, so it also reads the new contents after the second
  // setLines further down.
  const auto cell = [&](int row, int column) { return model.index(row, column).data().toString(); };
  EXPECT_EQ(cell(0, LineHistoryModel::reference), QStringLiteral("REF-l2"));
  EXPECT_EQ(cell(0, LineHistoryModel::unitPrice), QStringLiteral("NPR 1.80"));
  // 3 units at NPR 1.80 make NPR 5.40.
  EXPECT_EQ(cell(0, LineHistoryModel::amount), QStringLiteral("NPR 5.40"));
  EXPECT_EQ(cell(1, LineHistoryModel::status), QStringLiteral("Pending \u2022 excluded"));
  EXPECT_EQ(model.index(1, 0).data(history_roles::kLineId).toString(), QStringLiteral("l3"));

  // A batch id no batch carries is shown as it is.
  SnapshotData data;
  data.referenceDate = testing::kShopReference;
  data.purchaseLines = {testing::shopLine<PurchaseLine>("x", testing::shopDay(2026, 11, 2), "m9", "gone", 1, 5)};
  const SnapshotPtr orphan = DashboardSnapshot::create(std::move(data));
  model.setLines(orphan, AnalyticsReport(orphan, november(orphan), QStringLiteral("m9")).purchaseHistory());
  EXPECT_EQ(cell(0, LineHistoryModel::batch), QStringLiteral("gone"));
}

// A hosted sale is made under a provisional reference; both histories name it by the number the service issued.
TEST(MedicineHistoryModels, AHostedSaleIsNamedByItsIssuedNumber) {
  const QString provisional = QStringLiteral("PROVISIONAL-SALE-0b1c2d3e-4f5a-4b6c-8d7e-9f0a1b2c3d4e");
  SnapshotData data;
  data.referenceDate = testing::kShopReference;
  data.medicines = {testing::shopMedicine("m1", "Paracetamol 500", "Acetaminophen", 200)};
  data.batches = {testing::shopBatch("b1", "m1", "Paracetamol 500", "P-LATE", testing::shopDay(2027, 6, 1), 10, 5)};
  Sale sale = testing::shopSale("s1", testing::shopDay(2026, 11, 2), 400, 400);
  sale.invoice = provisional;
  // The sale holds both names: invoice keeps the provisional reference, and invoiceNumber the
  // issued one. The line and the movement below carry the provisional one alone, so the models
  // have to find the issued number through the snapshot.
  sale.invoiceNumber = QStringLiteral("INV-2026/27-000003");
  sale.invoiceSerial = 3;
  sale.fiscalYear = QStringLiteral("2026/27");
  data.sales = {sale};
  SaleLine line = testing::shopLine<SaleLine>("l1", testing::shopDay(2026, 11, 2), "m1", "b1", 2, 200);
  // The line points to its sale by id, and the movement points to the line through line.id.
  // Together they form a path from a movement back to the sale.
  line.invoiceId = sale.id;
  line.reference = provisional;
  data.saleLines = {line};
  StockMovement sold =
      testing::shopMovement("mv1", testing::shopDay(2026, 11, 2), "m1", "b1", MovementKind::sale, -2, line.id);
  sold.reference = provisional;
  data.stockMovements = {sold};
  // data is moved from here and must not be read afterwards; the checks use sale, of which data
  // took a copy.
  const SnapshotPtr shop = DashboardSnapshot::create(std::move(data));
  const AnalyticsReport report(shop, november(shop), QStringLiteral("m1"));

  LineHistoryModel sales;
  sales.setLines(shop, report.salesHistory());
  ASSERT_EQ(sales.rowCount(), 1);
  // Dereferencing the optional is valid because the number was set above.
  EXPECT_EQ(sales.index(0, LineHistoryModel::reference).data().toString(), *sale.invoiceNumber);
  EXPECT_EQ(sales.index(0, 0).data(history_roles::kReference).toString(), provisional) << "what the link opens";
  MovementHistoryModel movements;
  movements.setMovements(shop, report.movementHistory());
  ASSERT_EQ(movements.rowCount(), 1);
  EXPECT_EQ(movements.index(0, MovementHistoryModel::reference).data().toString(), *sale.invoiceNumber);
}

}  // namespace medicine_history_models_test
}  // namespace carvelo
