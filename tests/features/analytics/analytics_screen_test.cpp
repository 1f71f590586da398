#include "features/analytics/analytics_screen.h"

#include "features/analytics/analytics_business_view.h"
#include "features/analytics/analytics_chart_data.h"
#include "features/analytics/analytics_controller.h"
#include "features/analytics/analytics_donut.h"
#include "features/analytics/analytics_trend_chart.h"
#include "features/analytics/legend_toggles.h"
#include "features/analytics/medicine_analytics_view.h"
#include "features/analytics/medicine_history_models.h"
#include "features/dashboard/insight_shop.h"
#include "ui/design_system/application_page.h"
#include "ui/design_system/choice_chips.h"
#include "ui/design_system/kpi_grid.h"
#include "ui/design_system/status_badge.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>

namespace carvelo {
namespace analytics_screen_test {

struct ScreenFixture {
  explicit ScreenFixture(std::optional<QString> medicineId = std::nullopt,
                         SnapshotPtr snapshot = testing::insightShop(), ApplicationMode mode = ApplicationMode::demo)
      : shop(std::move(snapshot), mode), screen(*shop.scope, std::move(medicineId)) {
    screen.controller().setRangePicker([this](const RangePickRequest&) { return picked; });
    screen.resize(1280, 900);
    screen.show();
    testing::shellSettle();
  }

  testing::InsightScope shop;
  AnalyticsScreen screen;
  std::optional<DayRange> picked;
};

TEST(AnalyticsScreen, TheBusinessViewOverTheMonth) {
  ScreenFixture f;
  EXPECT_EQ(f.screen.page()->pageId(), QStringLiteral("analytics-business"));
  EXPECT_EQ(f.screen.page()->objectName(), QStringLiteral("analytics-scroll"));
  EXPECT_EQ(f.screen.viewChips()->selected(), 0);
  EXPECT_EQ(f.screen.periodChips()->selected(), 2);
  EXPECT_EQ(f.screen.rangeLine()->text(), QStringLiteral("Reporting period: 2026-11-01 \u2013 2026-11-10 (inclusive)"));
  EXPECT_EQ(f.screen.asOfBadge()->text(), QStringLiteral("Stock as of 2026-11-10 \u2022 not historical period stock"));
  AnalyticsBusinessView* view = f.screen.businessView();
  ASSERT_NE(view, nullptr);
  const QList<VelKpiItem>& kpis = static_cast<ResponsiveKpiGrid*>(view->kpis())->items();
  ASSERT_EQ(kpis.size(), 6);
  EXPECT_EQ(kpis[0].value, QStringLiteral("NPR 15.00"));
  EXPECT_EQ(kpis[2].caption, QStringLiteral("Cash receipts \u2022 reporting period"));
  EXPECT_TRUE(
      view->supplierPayments()->text().startsWith(QStringLiteral("Supplier cash payments in this period: NPR 15.00.")));
  EXPECT_EQ(view->salesChart()->labels().size(), 10);
  EXPECT_EQ(view->expiryChart()->labels(), (QStringList{"Expired", "Within 3 months", "Later"}));
  EXPECT_EQ(view->topChart()->series().first().values, (QList<std::int64_t>{5, 1}));
  EXPECT_EQ(view->inventoryDonut()->labels().size(), 2);
}

// A catalogue of `count` medicines, each with one batch in stock (medicine
// n holds n % 97 + 1 units) and, for the first 40, a sale this month of
// n + 1 units.
SnapshotPtr catalogueShop(int count) {
  SnapshotData data;
  data.referenceDate = testing::kShopReference;
  for (int n = 0; n < count; ++n) {
    const QByteArray id = "m" + QByteArray::number(n);
    const QByteArray batch = "b" + id;
    const QByteArray name = "Medicine " + QByteArray::number(n);
    data.medicines.append(testing::shopMedicine(id.constData(), name.constData(), "Generic", 100));
    data.batches.append(testing::shopBatch(batch.constData(), id.constData(), name.constData(), ("N-" + id).constData(),
                                           testing::shopDay(2028, 1, 1), n % 97 + 1));
    if (n < 40) {
      data.saleLines.append(testing::shopLine<SaleLine>(("l" + id).constData(), testing::shopDay(2026, 11, 2),
                                                        id.constData(), batch.constData(), n + 1, 100));
    }
  }
  return DashboardSnapshot::create(std::move(data));
}

TEST(AnalyticsScreen, CatalogueChartsReadTheSameAtAFewMedicinesAndAtThousands) {
  for (const int count : {7, 5000}) {
    SCOPED_TRACE(count);
    ScreenFixture f(std::nullopt, catalogueShop(count));
    AnalyticsBusinessView* view = f.screen.businessView();
    ASSERT_NE(view, nullptr);

    // The ring: its largest sections, then Other with the rest of the stock.
    AnalyticsDonut* ring = view->inventoryDonut();
    ASSERT_EQ(ring->labels().size(), kInventoryRingSections + 1);
    EXPECT_EQ(ring->labels().last(), kOtherSectionLabel);
    EXPECT_EQ(ring->legend()->entries()->rowCount(), kInventoryRingSections + 1);
    std::int64_t stock = 0;
    for (int n = 0; n < count; ++n) stock += n % 97 + 1;
    EXPECT_EQ(ring->total(), stock);
    const std::int64_t leading = count == 7 ? 7 + 6 + 5 + 4 + 3 : 5 * 97;
    EXPECT_EQ(ring->values().last(), stock - leading);
    ring->toggleItem(kInventoryRingSections);
    EXPECT_EQ(ring->pickedText(), QStringLiteral("Other: %1 units (hidden)").arg(stock - leading));

    // The top sellers: a short list, the best first.
    AnalyticsTrendChart* top = view->topChart();
    const int sold = std::min(count, 40);
    ASSERT_EQ(top->labels().size(), std::min(sold, kTopSellersShown));
    EXPECT_EQ(top->labels().first(), QStringLiteral("Medicine %1").arg(sold - 1));
    EXPECT_EQ(top->series().first().values.first(), sold);
    EXPECT_EQ(top->series().first().values.last(), sold - top->labels().size() + 1);
  }
}

TEST(AnalyticsScreen, ANewPeriodKeepsHiddenSeriesAndDropsThePick) {
  ScreenFixture f;
  AnalyticsTrendChart* sales = f.screen.businessView()->salesChart();
  sales->toggleSeries(QStringLiteral("Purchases"));
  sales->pick(3);
  AnalyticsDonut* donut = f.screen.businessView()->inventoryDonut();
  donut->toggleItem(0);
  f.screen.periodChips()->chip(3)->click();
  EXPECT_EQ(f.screen.controller().period(), ReportingPeriod::yearly);
  EXPECT_EQ(f.screen.businessView()->salesChart(), sales);
  EXPECT_EQ(sales->labels().size(), 11);
  EXPECT_EQ(sales->state().picked, std::nullopt);
  EXPECT_EQ(sales->state().hidden, QSet<QString>{"Purchases"});
  EXPECT_EQ(donut->state().hidden.size(), 1) << "the same medicines keep their hidden items";
}

TEST(AnalyticsScreen, ADismissedPickerLeavesThePeriod) {
  ScreenFixture f;
  f.screen.periodChips()->chip(4)->click();
  EXPECT_EQ(f.screen.periodChips()->selected(), 2);
  f.picked = DayRange{QDate(2026, 10, 1), QDate(2026, 10, 31)};
  f.screen.periodChips()->chip(4)->click();
  EXPECT_EQ(f.screen.periodChips()->selected(), 4);
  EXPECT_EQ(f.screen.rangeLine()->text(), QStringLiteral("Reporting period: 2026-10-01 \u2013 2026-10-31 (inclusive)"));
}

TEST(AnalyticsScreen, SwitchingViewsStartsThePageAfresh) {
  ScreenFixture f;
  AnalyticsTrendChart* sales = f.screen.businessView()->salesChart();
  sales->toggleSeries(QStringLiteral("Sales"));
  f.screen.viewChips()->chip(1)->click();
  EXPECT_EQ(f.screen.page()->pageId(), QStringLiteral("analytics-medicine"));
  EXPECT_EQ(f.screen.businessView(), nullptr);
  ASSERT_NE(f.screen.medicineView(), nullptr);
  f.screen.viewChips()->chip(0)->click();
  testing::shellSettle();
  ASSERT_NE(f.screen.businessView(), nullptr);
  EXPECT_TRUE(f.screen.businessView()->salesChart()->state().hidden.isEmpty());
}

TEST(AnalyticsScreen, AnEmptyShopShowsOneCardInEitherView) {
  ScreenFixture f(QStringLiteral("m1"), testing::emptyShop());
  EXPECT_TRUE(f.screen.emptyCard()->isVisibleTo(&f.screen));
  EXPECT_EQ(f.screen.findChild<QLabel*>("analytics-empty-text")->text(),
            QStringLiteral("No analytics yet. Add medicines and sales to see trends."));
  EXPECT_EQ(f.screen.medicineView(), nullptr);
  EXPECT_TRUE(f.screen.rangeLine()->isVisibleTo(&f.screen));
  f.screen.viewChips()->chip(0)->click();
  EXPECT_EQ(f.screen.businessView(), nullptr);
  EXPECT_TRUE(f.screen.emptyCard()->isVisibleTo(&f.screen));
}

TEST(AnalyticsScreen, TheRouteHandsOverAnotherMedicine) {
  ScreenFixture f;
  RouteMatch match;
  match.queryParameters = {{QStringLiteral("medicineId"), QStringLiteral("m2")}};
  f.screen.updateRoute(match);
  ASSERT_NE(f.screen.medicineView(), nullptr);
  EXPECT_EQ(f.screen.controller().medicine()->id, QStringLiteral("m2"));
  EXPECT_EQ(f.screen.page()->pageId(), QStringLiteral("analytics-medicine"));
}

TEST(AnalyticsScreen, ANewSnapshotRefreshesTheMedicineViewOnce) {
  ScreenFixture f(QStringLiteral("m1"));
  MedicineAnalyticsView* view = f.screen.medicineView();
  ASSERT_NE(view, nullptr);
  f.screen.controller().openList();
  int figures = 0;
  int pickers = 0;
  QObject::connect(view->movementModel(), &QAbstractItemModel::modelReset, [&] { ++figures; });
  QObject::connect(view->candidates(), &QAbstractItemModel::modelReset, [&] { ++pickers; });
  f.shop.reload(testing::insightShop());
  EXPECT_EQ(f.screen.medicineView(), view);
  EXPECT_EQ(figures, 1);
  EXPECT_EQ(pickers, 1);
}

TEST(AnalyticsScreen, LoadingFailureAndRetry) {
  auto repository = std::make_shared<testing::FixedRepository>(testing::insightShop());
  repository->failing = true;
  auto scope = testing::makeScope(repository);
  AnalyticsScreen screen(*scope, std::nullopt);
  screen.show();
  EXPECT_TRUE(screen.loadingCard()->isVisible());
  testing::waitUntil([&] { return screen.failureCard()->isVisible(); });
  EXPECT_FALSE(screen.content()->isVisible());
  repository->failing = false;
  screen.findChild<QPushButton*>("analytics-retry")->click();
  testing::waitUntil([&] { return screen.content()->isVisible(); });
  EXPECT_FALSE(screen.failureCard()->isVisible());
  EXPECT_NE(screen.businessView(), nullptr);
}

}  // namespace analytics_screen_test
}  // namespace carvelo
