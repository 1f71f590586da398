/*
 * Checks the controller behind the dashboard against a small fixed shop: which period it opens on,
 * what a period change does to the series, how a failed load and its retry appear, and how
 * captions and links behave. Reloads and failures are brought about through the scope's provider
 * and the repository under it, and the tests then read what the controller made of them.
 */
#include "features/dashboard/dashboard_controller.h"

#include "features/dashboard/insight_shop.h"

#include <gtest/gtest.h>

namespace carvelo {
namespace dashboard_controller_test {

using Kind = SnapshotPageState::Kind;
using Form = DashboardController::Form;

TEST(DashboardController, DesktopOpensOnTheStoredPeriodThePhoneOnMonthly) {
  struct Case {
    QString stored;
    Form form;
    FinancialPeriod period;
    int buckets;
  };
  // An absent or unknown stored value falls back to monthly, and the phone form ignores even a
  // valid one such as yearly. The monthly chart has 12 buckets on the desktop but 6 on the phone.
  for (const Case& c : {Case{"yearly", Form::desktop, FinancialPeriod::yearly, 5},
                        Case{"", Form::desktop, FinancialPeriod::monthly, 12},
                        Case{"fortnightly", Form::desktop, FinancialPeriod::monthly, 12},
                        Case{"daily", Form::mobile, FinancialPeriod::monthly, 6},
                        Case{"yearly", Form::mobile, FinancialPeriod::monthly, 6}}) {
    testing::InsightScope shop(testing::insightShop(c.stored));
    DashboardController controller(*shop.scope, c.form);
    EXPECT_EQ(controller.page().kind, Kind::loaded);
    EXPECT_EQ(controller.period(), c.period) << c.stored.toStdString();
    EXPECT_EQ(controller.chartPoints().size(), c.buckets) << c.stored.toStdString();
  }
}

TEST(DashboardController, ThePeriodOutlivesReloadsAndIsNeverStored) {
  testing::InsightScope shop(testing::insightShop(QStringLiteral("yearly")));
  DashboardController controller(*shop.scope, Form::desktop);
  int changes = 0;
  QObject::connect(&controller, &DashboardController::seriesChanged, [&] { ++changes; });
  controller.choosePeriod(FinancialPeriod::daily);
  EXPECT_EQ(changes, 1);
  ASSERT_EQ(controller.series().size(), 7);
  EXPECT_EQ(controller.series().last().label, QStringLiteral("10 Nov"));
  EXPECT_EQ(controller.chartPoints().last().shortLabel, QStringLiteral("10"));
  // The last bucket is the reference day, 10 November: sale s2 adds 500, while s3 with 7000 is
  // dated the day after and stays out.
  EXPECT_EQ(controller.series().last().salesMinor, 500);
  controller.choosePeriod(FinancialPeriod::daily);
  EXPECT_EQ(changes, 1) << "the same period again changes nothing";

  // The new snapshot stores monthly while the user has chosen daily, so the two sources can be
  // told apart: the controller keeps the choice, and the ledger keeps its own value.
  shop.reload(testing::insightShop(QStringLiteral("monthly")));
  EXPECT_EQ(controller.period(), FinancialPeriod::daily);
  EXPECT_EQ(controller.summary()->storedPeriod, QStringLiteral("monthly"));
  EXPECT_EQ(shop.scope->dashboardProvider().value().value->get()->ledger().settings().value(
                QStringLiteral("dashboardPeriod")),
            QStringLiteral("monthly"));
}

TEST(DashboardController, AFailedLoadStaysUntilTheRetryEnds) {
  testing::InsightScope shop;
  DashboardController controller(*shop.scope, Form::desktop);
  shop.repository->failing = true;
  shop.scope->dashboardProvider().invalidate();
  testing::waitUntil([&] { return controller.page().kind == Kind::failed; });
  EXPECT_EQ(controller.page().kind, Kind::failed);
  EXPECT_NE(controller.summary(), nullptr) << "the last figures are kept, not shown";

  shop.repository->failing = false;
  // The retry is held open here, since a load that ended at once would hide what the page shows in
  // between.
  shop.repository->holding = true;
  controller.retry();
  shop.scope->dashboardProvider().value();
  testing::shellSettle();
  EXPECT_EQ(controller.page().kind, Kind::failed) << "a retry keeps the failure on screen";
  shop.repository->held.complete(testing::emptyShop());
  testing::waitUntil([&] { return controller.page().kind == Kind::loaded; });
  // Zero comes from the empty shop that ended the retry; the figures kept from before the failure
  // had 18.
  EXPECT_EQ(controller.summary()->availableStock, 0);
}

TEST(DashboardController, CaptionsAndWorkspaceFollowTheMode) {
  testing::InsightScope demo;
  EXPECT_EQ(DashboardController(*demo.scope, Form::desktop).todayCaption(), QStringLiteral("Today \u2022 demo ledger"));
  testing::InsightScope hosted(testing::insightShop(), ApplicationMode::sync);
  DashboardController controller(*hosted.scope, Form::mobile);
  EXPECT_EQ(controller.todayCaption(), QStringLiteral("Today"));
  EXPECT_EQ(controller.workspaceLabel(), QStringLiteral("Business workspace"));
}

TEST(DashboardController, LinksGoThroughTheRouter) {
  testing::InsightScope shop;
  DashboardController controller(*shop.scope, Form::desktop);
  controller.go(QStringLiteral("/alerts"));
  EXPECT_EQ(shop.scope->routerProvider().location(), QStringLiteral("/alerts"));
}

}  // namespace dashboard_controller_test
}  // namespace carvelo
