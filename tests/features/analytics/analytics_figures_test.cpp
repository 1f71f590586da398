#include "features/analytics/analytics_figures.h"

#include "features/dashboard/insight_shop.h"

#include <gtest/gtest.h>

namespace carvelo {
namespace {

ReportRange month(const SnapshotPtr& shop) {
  return ReportRange::forPeriod(shop->referenceDate(), ReportingPeriod::monthly);
}

TEST(BusinessAnalytics, FlowsOfTheRangeStockOfTheDay) {
  const SnapshotPtr shop = testing::insightShop();
  const BusinessAnalytics figures = BusinessAnalytics::of(shop, month(shop));
  EXPECT_EQ(figures.salesMinor, 1500);
  EXPECT_EQ(figures.incomeMinor, 1400);
  EXPECT_EQ(figures.supplierPaymentsMinor, 1500);
  ASSERT_EQ(figures.expiry.size(), 3);
  EXPECT_EQ(figures.expiry[0], (DistributionItem{"Expired", 7}));
  ASSERT_EQ(figures.inventory.size(), 2);
  EXPECT_EQ(figures.inventory[0], (DistributionItem{"Paracetamol 500", 15}));
  ASSERT_EQ(figures.topMedicines.size(), 2);
  EXPECT_EQ(figures.topMedicines[0], (DistributionItem{"Paracetamol 500", 5}));

  // A daily range outside the purchase's day has no supplier payment.
  const BusinessAnalytics today = BusinessAnalytics::of(shop, ReportRange::forPeriod(shop->referenceDate(), ReportingPeriod::daily));
  EXPECT_EQ(today.supplierPaymentsMinor, 0);
}

TEST(MedicineAnalytics, OneMedicineOrOneOfItsBatches) {
  const SnapshotPtr shop = testing::insightShop();
  const Medicine paracetamol = shop->medicines()[0];
  const MedicineAnalytics all = MedicineAnalytics::of(shop, month(shop), paracetamol, std::nullopt);
  EXPECT_EQ(all.batches.size(), 2);
  EXPECT_EQ(all.availableStock, 15);
  EXPECT_EQ(all.unitsSold, 5);
  EXPECT_EQ(all.revenueMinor, 940);
  EXPECT_EQ(all.stockValueMinor, 3000);
  EXPECT_EQ(all.nearestExpiry, DateTime::utc(2026, 12, 1));
  EXPECT_EQ(all.salePriceRange, (UnitPriceRange{180, 200}));
  EXPECT_EQ(all.sales.size(), 3);
  EXPECT_EQ(all.movements.size(), 3);

  const MedicineAnalytics one = MedicineAnalytics::of(shop, month(shop), paracetamol, QStringLiteral("b1"));
  EXPECT_EQ(one.batchFilter, QStringLiteral("b1"));
  EXPECT_EQ(one.selectedBatches.size(), 1);
  EXPECT_EQ(one.availableStock, 10);
  EXPECT_EQ(one.movements.size(), 2);
}

TEST(MedicineAnalytics, AMedicineWithoutBatches) {
  const SnapshotPtr shop = testing::insightShop();
  const MedicineAnalytics none = MedicineAnalytics::of(shop, month(shop), shop->medicines()[2], std::nullopt);
  EXPECT_TRUE(none.batches.isEmpty());
  EXPECT_TRUE(none.selectedBatches.isEmpty());
  EXPECT_EQ(none.availableStock, 0);
  EXPECT_EQ(none.nearestExpiry, std::nullopt);
  EXPECT_EQ(none.trends.size(), 10);
}

TEST(BatchNames, NumberElseTheId) {
  const SnapshotPtr shop = testing::insightShop();
  EXPECT_EQ(batchNameOf(*shop, QStringLiteral("b2")), QStringLiteral("P-SOON"));
  EXPECT_EQ(batchNameOf(*shop, QStringLiteral("zz")), QStringLiteral("zz"));
}

}  // namespace
}  // namespace carvelo
