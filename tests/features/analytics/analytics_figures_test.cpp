#include "features/analytics/analytics_figures.h"

#include "features/dashboard/insight_shop.h"

#include <gtest/gtest.h>

namespace carvelo {
namespace analytics_figures_test {

ReportRange month(const SnapshotPtr& shop) {
  return ReportRange::forPeriod(shop->referenceDate(), ReportingPeriod::monthly);
}

TEST(BusinessFigures, FlowsOfTheRangeStockOfTheDay) {
  const SnapshotPtr shop = testing::insightShop();
  const BusinessFlows flows = BusinessFlows::of(shop, month(shop));
  EXPECT_EQ(flows.salesMinor, 1500);
  EXPECT_EQ(flows.incomeMinor, 1400);
  EXPECT_EQ(flows.supplierPaymentsMinor, 1500);
  ASSERT_EQ(flows.topMedicines.size(), 2);
  EXPECT_EQ(flows.topMedicines[0], (DistributionItem{"Paracetamol 500", 5}));
  // A daily range outside the payment's day has none.
  const BusinessFlows today =
      BusinessFlows::of(shop, ReportRange::forPeriod(shop->referenceDate(), ReportingPeriod::daily));
  EXPECT_EQ(today.supplierPaymentsMinor, 0);

  const BusinessStanding standing = BusinessStanding::of(shop);
  ASSERT_EQ(standing.expiry.size(), 3);
  EXPECT_EQ(standing.expiry[0], (DistributionItem{"Expired", 7}));
  ASSERT_EQ(standing.inventory.size(), 2);
  EXPECT_EQ(standing.inventory[0], (DistributionItem{"Paracetamol 500", 15}));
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

}  // namespace analytics_figures_test
}  // namespace carvelo
