#include "features/analytics/medicine_history_models.h"

#include "core/queries/analytics_report.h"
#include "features/dashboard/insight_shop.h"

#include <gtest/gtest.h>

namespace carvelo {
namespace medicine_history_models_test {

ReportRange november(const SnapshotPtr& shop) {
  return ReportRange::forPeriod(shop->referenceDate(), ReportingPeriod::monthly);
}

TEST(MovementHistoryModel, SignedUnitsBatchNamesAndLinks) {
  const SnapshotPtr shop = testing::insightShop();
  MovementHistoryModel model;
  model.setMovements(shop, AnalyticsReport(shop, november(shop), QStringLiteral("m1")).movementHistory());
  EXPECT_EQ(MovementHistoryModel::titles(),
            (QStringList{"Date", "Reference", "Batch", "Type", "Units", "Status"}));
  ASSERT_EQ(model.rowCount(), 3);
  const auto cell = [&](int row, int column) { return model.index(row, column).data().toString(); };
  // Newest first.
  EXPECT_EQ(cell(0, MovementHistoryModel::date), QStringLiteral("2026-11-10"));
  EXPECT_EQ(cell(0, MovementHistoryModel::units), QStringLiteral("-3"));
  EXPECT_EQ(cell(0, MovementHistoryModel::batch), QStringLiteral("P-SOON"));
  EXPECT_EQ(cell(1, MovementHistoryModel::type), QStringLiteral("Adjustment"));
  EXPECT_TRUE(model.index(1, 0).data(history_roles::kLineId).isNull()) << "an adjustment names no line";
  EXPECT_EQ(cell(2, MovementHistoryModel::units), QStringLiteral("+12"));
  EXPECT_EQ(model.index(2, 0).data(history_roles::kLineId).toString(), QStringLiteral("pl1"));
  EXPECT_EQ(cell(2, MovementHistoryModel::status), QStringLiteral("Confirmed"));
}

TEST(LineHistoryModel, AmountsAndEveryStatus) {
  const SnapshotPtr shop = testing::insightShop();
  LineHistoryModel model;
  model.setLines(shop, AnalyticsReport(shop, november(shop), QStringLiteral("m1")).salesHistory());
  ASSERT_EQ(model.rowCount(), 3) << "pending lines are listed, the line after the day is not";
  const auto cell = [&](int row, int column) { return model.index(row, column).data().toString(); };
  EXPECT_EQ(cell(0, LineHistoryModel::reference), QStringLiteral("REF-l2"));
  EXPECT_EQ(cell(0, LineHistoryModel::unitPrice), QStringLiteral("NPR 1.80"));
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

}  // namespace medicine_history_models_test
}  // namespace carvelo
