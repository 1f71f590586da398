#include "features/analytics/analytics_controller.h"

#include "features/dashboard/insight_shop.h"

#include <gtest/gtest.h>

namespace carvelo {
namespace analytics_controller_test {

struct ControllerFixture {
  explicit ControllerFixture(std::optional<QString> medicineId = std::nullopt,
                             SnapshotPtr snapshot = testing::insightShop())
      : shop(std::move(snapshot)), controller(*shop.scope, std::move(medicineId)) {
    controller.setRangePicker([this](const RangePickRequest& request) {
      requests.append(request);
      return answer;
    });
  }

  testing::InsightScope shop;
  AnalyticsController controller;
  QList<RangePickRequest> requests;
  std::optional<DayRange> answer;
};

TEST(AnalyticsController, OpensOnTheBusinessMonthUnlessAMedicineIsNamed) {
  ControllerFixture business;
  EXPECT_FALSE(business.controller.medicineTab());
  EXPECT_EQ(business.controller.period(), ReportingPeriod::monthly);
  EXPECT_EQ(business.controller.rangeText(),
            QStringLiteral("Reporting period: 2026-11-01 \u2013 2026-11-10 (inclusive)"));
  EXPECT_EQ(business.controller.asOfText(),
            QStringLiteral("Stock as of 2026-11-10 \u2022 not historical period stock"));
  ControllerFixture medicine(QStringLiteral("m1"));
  EXPECT_TRUE(medicine.controller.medicineTab());
  EXPECT_EQ(medicine.controller.medicine()->name, QStringLiteral("Paracetamol 500"));
}

TEST(AnalyticsController, PeriodsGiveTheirRanges) {
  ControllerFixture f;
  f.controller.choosePeriod(ReportingPeriod::weekly);
  EXPECT_EQ(f.controller.rangeText(), QStringLiteral("Reporting period: 2026-11-09 \u2013 2026-11-10 (inclusive)"));
  f.controller.choosePeriod(ReportingPeriod::yearly);
  EXPECT_EQ(f.controller.range().start, DateTime::utc(2026, 1, 1));
  f.controller.choosePeriod(ReportingPeriod::daily);
  EXPECT_EQ(f.controller.range().start, f.controller.range().end);
}

TEST(AnalyticsController, CustomAsksThePickerAndADismissalChangesNothing) {
  ControllerFixture f;
  f.controller.choosePeriod(ReportingPeriod::weekly);
  f.controller.choosePeriod(ReportingPeriod::custom);
  ASSERT_EQ(f.requests.size(), 1);
  EXPECT_EQ(f.requests[0].first, QDate(1900, 1, 1));
  EXPECT_EQ(f.requests[0].last, QDate(2026, 11, 10));
  EXPECT_EQ(f.requests[0].initial, (DayRange{QDate(2026, 11, 1), QDate(2026, 11, 10)}));
  EXPECT_EQ(f.requests[0].help, QStringLiteral("Reporting range \u2022 through 2026-11-10"));
  EXPECT_EQ(f.controller.period(), ReportingPeriod::weekly);

  f.answer = DayRange{QDate(2025, 3, 1), QDate(2026, 2, 28)};
  f.controller.choosePeriod(ReportingPeriod::custom);
  EXPECT_EQ(f.controller.period(), ReportingPeriod::custom);
  EXPECT_EQ(f.controller.rangeText(), QStringLiteral("Reporting period: 2025-03-01 \u2013 2026-02-28 (inclusive)"));
  EXPECT_EQ(f.controller.flows().trends.size(), 12) << "a year of months";

  // Daily, then custom again: the picker offers the last range.
  f.controller.choosePeriod(ReportingPeriod::daily);
  f.answer.reset();
  f.controller.choosePeriod(ReportingPeriod::custom);
  EXPECT_EQ(f.requests.last().initial, (DayRange{QDate(2025, 3, 1), QDate(2026, 2, 28)}));
  EXPECT_EQ(f.controller.period(), ReportingPeriod::daily);
}

TEST(AnalyticsController, AStoredRangeAfterAnEarlierReferenceDayFallsBackToTheMonth) {
  ControllerFixture f;
  f.answer = DayRange{QDate(2026, 11, 5), QDate(2026, 11, 9)};
  f.controller.choosePeriod(ReportingPeriod::custom);
  SnapshotData data;
  data.referenceDate = DateTime::utc(2026, 10, 20);
  f.shop.reload(DashboardSnapshot::create(std::move(data)));
  EXPECT_EQ(f.controller.period(), ReportingPeriod::monthly);
  EXPECT_EQ(f.controller.rangeText(), QStringLiteral("Reporting period: 2026-10-01 \u2013 2026-10-20 (inclusive)"));
  EXPECT_EQ(f.controller.customRange(), (DayRange{QDate(2026, 11, 5), QDate(2026, 11, 9)}));
}

TEST(AnalyticsController, BusinessFiguresOfTheRange) {
  ControllerFixture f;
  const BusinessFlows& figures = f.controller.flows();
  EXPECT_EQ(figures.salesMinor, 1500);
  EXPECT_EQ(figures.purchasesMinor, 5000);
  EXPECT_EQ(figures.incomeMinor, 1400);
  EXPECT_EQ(figures.expensesMinor, 250);
  // The payment after the reference day is left out.
  EXPECT_EQ(figures.supplierPaymentsMinor, 1500);
  EXPECT_EQ(figures.trends.size(), 10);
  f.controller.choosePeriod(ReportingPeriod::daily);
  EXPECT_EQ(f.controller.flows().salesMinor, 500);
  EXPECT_EQ(f.controller.standing().expiry.size(), 3);
}

TEST(AnalyticsController, ThePickerSearchesAndChoosing) {
  ControllerFixture f(QStringLiteral("m2"));
  f.controller.chooseBatch(QStringLiteral("b3"));
  EXPECT_FALSE(f.controller.listShown());
  f.controller.setSearchText(QStringLiteral("   "));
  EXPECT_TRUE(f.controller.listOpen());
  EXPECT_EQ(f.controller.candidates().size(), 3);
  f.controller.setSearchText(QStringLiteral("ACETAMINO"));
  EXPECT_EQ(f.controller.candidates(), QList<qsizetype>{0});
  f.controller.setSearchText(QStringLiteral("himal"));
  EXPECT_EQ(f.controller.candidates().size(), 3);

  f.controller.chooseMedicine(QStringLiteral("m1"));
  EXPECT_EQ(f.controller.batchFilter(), std::nullopt);
  EXPECT_EQ(f.controller.searchText(), QStringLiteral("Paracetamol 500"));
  EXPECT_FALSE(f.controller.listOpen());
  f.controller.openList();
  EXPECT_EQ(f.controller.candidates(), QList<qsizetype>{0});
}

TEST(AnalyticsController, AnUnknownMedicineOpensTheList) {
  ControllerFixture missing(QStringLiteral("gone"));
  EXPECT_TRUE(missing.controller.listShown());
  EXPECT_EQ(missing.controller.medicineFigures(), nullptr);
  EXPECT_EQ(missing.controller.noMedicineText(),
            QStringLiteral("The requested medicine is unavailable. Select another medicine."));
  missing.controller.updateRoute(std::nullopt);
  EXPECT_EQ(missing.controller.noMedicineText(),
            QStringLiteral("Select a medicine to explore stock, sales and batch history."));
}

TEST(AnalyticsController, ABatchFilterCountsOnlyForTheMedicinesOwnBatches) {
  ControllerFixture f(QStringLiteral("m1"));
  f.controller.chooseBatch(QStringLiteral("b3"));
  const MedicineAnalytics* figures = f.controller.medicineFigures();
  EXPECT_EQ(figures->batchFilter, std::nullopt);
  EXPECT_EQ(figures->selectedBatches.size(), 2);
  EXPECT_EQ(f.controller.batchFilter(), QStringLiteral("b3")) << "the stored filter stays";
  f.controller.chooseBatch(QStringLiteral("b2"));
  figures = f.controller.medicineFigures();
  EXPECT_EQ(figures->batchFilter, QStringLiteral("b2"));
  EXPECT_EQ(figures->unitsSold, 3);
  EXPECT_EQ(figures->revenueMinor, 540);
}

TEST(AnalyticsController, RouteChangesTakeOverTheMedicine) {
  ControllerFixture f(QStringLiteral("m1"));
  f.controller.chooseBatch(QStringLiteral("b2"));
  f.controller.setSearchText(QStringLiteral("amox"));
  f.controller.choosePeriod(ReportingPeriod::weekly);
  int views = 0;
  QObject::connect(&f.controller, &AnalyticsController::viewChanged, [&] { ++views; });
  f.controller.updateRoute(QStringLiteral("m2"));
  EXPECT_TRUE(f.controller.medicineTab());
  EXPECT_EQ(f.controller.batchFilter(), std::nullopt);
  EXPECT_TRUE(f.controller.searchText().isEmpty());
  EXPECT_FALSE(f.controller.listOpen());
  EXPECT_EQ(f.controller.period(), ReportingPeriod::weekly);
  EXPECT_EQ(views, 0);
  f.controller.chooseBatch(QStringLiteral("b5"));
  f.controller.updateRoute(QStringLiteral("m2"));
  EXPECT_EQ(f.controller.batchFilter(), QStringLiteral("b5")) << "the same medicine changes nothing";
  f.controller.updateRoute(std::nullopt);
  EXPECT_FALSE(f.controller.medicineTab());
  EXPECT_EQ(views, 1);
}

TEST(AnalyticsController, ReferenceLinksCarryTheFiltersAndTheWayBack) {
  ControllerFixture f(QStringLiteral("m 1"), testing::insightShop());
  EXPECT_EQ(
      f.controller.referencePath(QStringLiteral("ADJ 1"), std::nullopt),
      QStringLiteral("/transactions?reference=ADJ%201&medicineId=m%201&returnTo=%2Fanalytics%3FmedicineId%3Dm%25201"));
  f.controller.chooseBatch(QStringLiteral("b1"));
  EXPECT_EQ(f.controller.referencePath(QStringLiteral("R"), QStringLiteral("l1")),
            QStringLiteral("/transactions?reference=R&lineId=l1&medicineId=m%201&batchId=b1&returnTo=%2Fanalytics%"
                           "3FmedicineId%3Dm%25201"));
  ControllerFixture none;
  EXPECT_EQ(none.controller.referencePath(QStringLiteral("R"), std::nullopt),
            QStringLiteral("/transactions?reference=R&returnTo=%2Fanalytics"));
  EXPECT_EQ(f.controller.medicineDetailsPath(), QStringLiteral("/medicines?medicineId=m%201"));
  EXPECT_EQ(f.controller.transactionsPath(), QStringLiteral("/transactions?medicineId=m%201"));
}

TEST(AnalyticsController, EmptyTextsByMode) {
  testing::InsightScope demo(testing::emptyShop());
  AnalyticsController controller(*demo.scope, std::nullopt);
  EXPECT_TRUE(controller.snapshotEmpty());
  EXPECT_EQ(controller.emptyText(), QStringLiteral("No analytics yet. Add medicines and sales to see trends."));
  testing::InsightScope local(testing::emptyShop(), ApplicationMode::local);
  EXPECT_EQ(AnalyticsController(*local.scope, std::nullopt).emptyText(),
            QStringLiteral("Record your first transactions to view business analytics."));
}

}  // namespace analytics_controller_test
}  // namespace carvelo
