/*
 * Checks the plain figures behind the dashboards, computed from a snapshot as of its reference
 * day, and the sharing of one computed result between requests for the same snapshot.
 */
#include "features/dashboard/dashboard_summary.h"

#include "features/dashboard/insight_shop.h"

#include <gtest/gtest.h>

namespace carvelo {
namespace dashboard_summary_test {

TEST(DashboardSummary, ReadsEveryFigureAsOfTheReferenceDay) {
  const DashboardSummary summary = DashboardSummary::of(testing::insightShop(QStringLiteral("yearly")));
  EXPECT_EQ(summary.todaySalesMinor, 500);
  // Income is read from the receipts, 400 on the day, and not from the sale, whose paid amount is
  // 0.
  EXPECT_EQ(summary.todayIncomeMinor, 400);
  // The one purchase is dated 2 November, so the day itself has none.
  EXPECT_EQ(summary.todayPurchasesMinor, 0);
  EXPECT_EQ(summary.todayExpensesMinor, 250);
  // The sale dated after the reference day is left out.
  ASSERT_EQ(summary.recentSales.size(), 3);
  EXPECT_EQ(summary.recentSales.first().id, QStringLiteral("s2"));
  ASSERT_EQ(summary.expiringBatches.size(), 2);
  EXPECT_EQ(summary.expiringBatches.first().id, QStringLiteral("b5"));
  EXPECT_EQ(summary.availableStock, 18);
  EXPECT_EQ(summary.lowStockCount, 1);
  // Medicines m1 and m2 have stock that can be sold; m3 has no batch and appears in the catalog
  // count alone.
  EXPECT_EQ(summary.totalMedicines, 2);
  EXPECT_EQ(summary.catalogMedicines, 3);
  // Stock past its expiry; the empty batch does not count.
  EXPECT_EQ(summary.expiredStockBatches, 1);
  EXPECT_EQ(summary.storedPeriod, QStringLiteral("yearly"));
}

TEST(DashboardSummary, AnEmptyShopShowsZeros) {
  const DashboardSummary summary = DashboardSummary::of(testing::emptyShop());
  EXPECT_EQ(summary.todaySalesMinor + summary.todayIncomeMinor + summary.availableStock + summary.totalMedicines, 0);
  EXPECT_TRUE(summary.recentSales.isEmpty());
  EXPECT_TRUE(summary.expiringBatches.isEmpty());
  EXPECT_EQ(summary.storedPeriod, std::nullopt);
}

TEST(DashboardSummary, IsReadOnceForTheSnapshotTheDashboardsShow) {
  const SnapshotPtr shop = testing::insightShop(QStringLiteral("yearly"));
  const std::shared_ptr<const DashboardSummary> held = DashboardSummary::held(shop);
  EXPECT_EQ(DashboardSummary::held(shop), held) << "a dashboard opened again takes the same figures";
  EXPECT_EQ(held->todaySalesMinor, DashboardSummary::of(shop).todaySalesMinor);
  const SnapshotPtr other = testing::emptyShop();
  // The first result is still held, so its address cannot be reused and a different pointer means
  // a different object.
  EXPECT_NE(DashboardSummary::held(other), held);
  EXPECT_EQ(DashboardSummary::held(other)->todaySalesMinor, 0);
}

}  // namespace dashboard_summary_test
}  // namespace carvelo
