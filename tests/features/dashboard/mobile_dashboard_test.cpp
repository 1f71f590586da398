/*
 * Shows the phone dashboard over the fixed shop at 400 by 800 and reads back its labels, chips and
 * chart. The fixture asks for a mobile scope, then hands the dashboard to the surroundings that
 * show it. The failure test sets up the same pieces by hand, because the fixture's repository has
 * loaded before the dashboard exists.
 */
#include "features/dashboard/mobile_dashboard.h"

#include "features/dashboard/insight_shop.h"
#include "ui/design_system/choice_chips.h"
#include "ui/design_system/combo_chart.h"
#include "ui/design_system/status_badge.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace carvelo {
namespace mobile_dashboard_test {

struct PhoneFixture {
  explicit PhoneFixture(SnapshotPtr snapshot = testing::insightShop(QStringLiteral("daily")),
                        ApplicationMode mode = ApplicationMode::demo)
      : shop(std::move(snapshot), mode, true), surroundings(true) {
    dashboard = new MobileDashboard(*shop.scope);
    surroundings.show(dashboard, 400, 800);
  }

  // The label must exist, since a missing one gives a null pointer that is used at once.
  QString text(const char* name) const { return dashboard->findChild<QLabel*>(QString::fromLatin1(name))->text(); }

  // Members are destroyed from last to first, so the surroundings go before the shop whose scope
  // the dashboard uses.
  testing::InsightScope shop;
  testing::Surroundings surroundings;
  MobileDashboard* dashboard;
};

TEST(MobileDashboard, OpensOnSixMonthsWhateverTheLedgerSays) {
  PhoneFixture f;
  // The ledger stores daily, yet the second chip, monthly, is chosen, with the six months from
  // June to November.
  EXPECT_EQ(f.dashboard->periodChips()->selected(), 1);
  const QList<ComboChartPoint>& points = f.dashboard->chart()->points();
  ASSERT_EQ(points.size(), 6);
  EXPECT_EQ(points.last().label, QStringLiteral("Nov 2026"));
  EXPECT_EQ(points.last().shortLabel, QStringLiteral("Nov"));
  EXPECT_EQ(f.dashboard->chart()->lineLabel(), QStringLiteral("Income received"));
  EXPECT_EQ(f.dashboard->chart()->maximumHeight(), 220);
  // The third chip is yearly: five buckets, the last being the reference year.
  f.dashboard->periodChips()->chip(2)->click();
  ASSERT_EQ(f.dashboard->chart()->points().size(), 5);
  EXPECT_EQ(f.dashboard->chart()->points().last().shortLabel, QStringLiteral("2026"));
}

TEST(MobileDashboard, ExpiryAndStockCounts) {
  PhoneFixture f;
  EXPECT_EQ(f.text("mobile-dashboard-date"), QStringLiteral("Tue, 10 Nov 2026"));
  // The two are b5, which expires on the day itself, and b2 on 1 December. The expired one is b3,
  // past its date since 7 November with 7 units left, and its text takes the singular.
  EXPECT_EQ(f.text("mobile-dashboard-expiring"),
            QStringLiteral("2 positive-stock batches expire within three calendar months."));
  EXPECT_EQ(f.text("mobile-dashboard-expired"),
            QStringLiteral("1 batch contains expired stock; excluded from sellable quantity."));
  EXPECT_EQ(f.text("mobile-dashboard-sellable"), QStringLiteral("Sellable units: 18"));
  EXPECT_EQ(f.text("mobile-dashboard-catalog"), QStringLiteral("Catalog medicines: 3"));
  f.dashboard->findChild<QPushButton*>("mobile-dashboard-analytics")->click();
  EXPECT_EQ(f.shop.scope->routerProvider().location(), QStringLiteral("/analytics"));
  f.dashboard->findChild<QPushButton*>("mobile-add-medicine")->click();
  EXPECT_EQ(f.shop.scope->routerProvider().location(), QStringLiteral("/medicines/new"));
}

TEST(MobileDashboard, TheWorkspaceBadgeNamesTheHostedWorkspace) {
  PhoneFixture f(testing::insightShop(), ApplicationMode::sync);
  EXPECT_EQ(f.dashboard->findChild<StatusBadge*>("mobile-dashboard-workspace")->text(),
            QStringLiteral("Business workspace"));
}

TEST(MobileDashboard, AFailedLoadOffersOnlyTheRetry) {
  auto repository = std::make_shared<testing::FixedRepository>(testing::insightShop());
  repository->failing = true;
  auto scope = testing::makeScope(repository, ApplicationMode::demo, true);
  testing::Surroundings surroundings(true);
  auto* dashboard = new MobileDashboard(*scope);
  surroundings.show(dashboard, 400, 800);
  // The button exists before the load ends and is hidden after the successful retry, not deleted,
  // so this pointer is used to the end of the test.
  auto* retry = dashboard->findChild<QPushButton*>("mobile-dashboard-retry");
  testing::waitUntil([&] { return retry->isVisible(); });
  EXPECT_EQ(retry->text(), QStringLiteral("Unable to load local data \u2014 Retry"));
  EXPECT_EQ(dashboard->content(), nullptr);
  repository->failing = false;
  retry->click();
  testing::waitUntil([&] { return dashboard->content() != nullptr; });
  EXPECT_FALSE(retry->isVisible());
}

}  // namespace mobile_dashboard_test
}  // namespace carvelo
