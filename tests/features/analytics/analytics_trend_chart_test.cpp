#include "features/analytics/analytics_trend_chart.h"

#include "features/analytics/legend_toggles.h"
#include "ui/design_system/design_test_support.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QComboBox>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace carvelo {
namespace analytics_trend_chart_test {

QStringList days(int count) {
  QStringList labels;
  for (int i = 1; i <= count; ++i) labels.append(QStringLiteral("2026-10-%1").arg(i, 2, 10, QLatin1Char('0')));
  return labels;
}

QList<AnalyticsSeries> salesAndPurchases(int count) {
  QList<std::int64_t> sales;
  QList<std::int64_t> purchases;
  for (int i = 0; i < count; ++i) {
    sales.append((i + 1) * 10000);
    purchases.append(5000);
  }
  return {{"Sales", sales, std::nullopt}, {"Purchases", purchases, QColor(Qt::blue)}};
}

struct ChartFixture {
  explicit ChartFixture(QStringList labels, QList<AnalyticsSeries> series, bool money = true, bool line = false,
                        int width = 700) {
    chart = new AnalyticsTrendChart(QStringLiteral("Sales vs Purchases"), std::move(labels), std::move(series), money,
                                    line);
    surroundings.show(chart, width);
  }
  QString message() const { return chart->message()->isVisibleTo(chart) ? chart->message()->text() : QString(); }

  testing::Surroundings surroundings;
  AnalyticsTrendChart* chart;
};

TEST(AnalyticsTrendChart, TheLegendHidesSeriesAndTheMessagesFollow) {
  ChartFixture f(days(3), salesAndPurchases(3));
  LegendToggleModel* legend = f.chart->legend()->entries();
  ASSERT_EQ(legend->rowCount(), 2);
  EXPECT_EQ(legend->entries()[0].color, analyticsPaletteColor(0));
  EXPECT_EQ(legend->entries()[1].color, QColor(Qt::blue));
  EXPECT_EQ(f.message(), QString());
  EXPECT_TRUE(f.chart->plotScroll()->isVisibleTo(f.chart));

  emit f.chart->legend()->toggled(0);
  EXPECT_EQ(f.chart->shownSeries(), QList<int>{1});
  EXPECT_EQ(legend->index(0).data(Qt::ToolTipRole).toString(), QStringLiteral("Show Sales"));
  emit f.chart->legend()->toggled(1);
  EXPECT_EQ(f.message(), QStringLiteral("Select a series to display."));
  EXPECT_FALSE(f.chart->plotScroll()->isVisibleTo(f.chart));
  EXPECT_NE(f.chart->inspector(), nullptr);

  ChartFixture zero(days(2), {{"Units", {0, -3}, std::nullopt}}, false);
  EXPECT_EQ(zero.message(), QStringLiteral("No confirmed activity in this reporting period."));
  EXPECT_NE(zero.chart->inspector(), nullptr) << "the points can still be read";

  ChartFixture none({}, {{"Units", {}, std::nullopt}}, false);
  EXPECT_EQ(none.message(), QStringLiteral("No data for this reporting period."));
  EXPECT_EQ(none.chart->inspector(), nullptr);
}

TEST(AnalyticsTrendChart, PickingAPointListsEveryShownSeries) {
  ChartFixture f(days(3), salesAndPurchases(3));
  QComboBox* inspector = f.chart->inspector();
  EXPECT_EQ(inspector->objectName(), QStringLiteral("Sales vs Purchases-2026-10-01|2026-10-02|2026-10-03"));
  EXPECT_EQ(inspector->itemData(1, Qt::ToolTipRole).toString(), QStringLiteral("2026-10-02"));
  inspector->setCurrentIndex(1);
  emit inspector->activated(1);
  EXPECT_EQ(f.chart->pickedTexts(),
            (QStringList{"2026-10-02 \u2022 Sales: NPR 200.00", "2026-10-02 \u2022 Purchases: NPR 50.00"}));
  EXPECT_EQ(f.chart->pickedBox()->findChildren<QLabel*>().size(), 2);
  f.chart->toggleSeries(QStringLiteral("Purchases"));
  EXPECT_EQ(f.chart->pickedTexts().size(), 1);

  // New data with the same labels keeps the pick; other labels drop it.
  f.chart->setData(days(3), salesAndPurchases(3));
  EXPECT_EQ(f.chart->state().picked, 1);
  f.chart->setData(days(4), salesAndPurchases(4));
  EXPECT_EQ(f.chart->state().picked, std::nullopt);
  EXPECT_EQ(f.chart->state().hidden, QSet<QString>{"Purchases"});
  EXPECT_EQ(f.chart->inspector()->count(), 4);
}

TEST(AnalyticsTrendChart, HoverShowsTheBarAndATapPicksIt) {
  ChartFixture f(days(3), salesAndPurchases(3));
  AnalyticsTrendPlot* plot = f.chart->plot();
  const TrendChartLayout layout = f.chart->chartLayout();
  const TrendPlotGeometry g = plot->geometry();
  const BarBox bar = trendBarBox(layout, g, 2, 0, 2, 30000);
  const QPoint onBar(int(bar.left + bar.width / 2), int(bar.top + bar.height / 2));
  QTest::mouseMove(plot, onBar);
  EXPECT_EQ(plot->hoverTexts(), QStringList{"2026-10-03 \u2022 Sales: NPR 300.00"});
  QTest::mouseClick(plot, Qt::LeftButton, {}, onBar);
  EXPECT_EQ(f.chart->state().picked, 2);
  EXPECT_EQ(f.chart->inspector()->currentIndex(), 2);
  QTest::mouseMove(plot, QPoint(2, 2));
  EXPECT_TRUE(plot->hoverTexts().isEmpty());
}

TEST(AnalyticsTrendChart, LinePointsShareOneTooltip) {
  ChartFixture f(days(3), salesAndPurchases(3), true, true);
  AnalyticsTrendPlot* plot = f.chart->plot();
  const TrendPlotGeometry g = plot->geometry();
  const AnalyticsTrendPlot::Hit hit = plot->hitAt(QPointF(g.x(1) + 8, g.top + 20));
  EXPECT_EQ(hit.point, 1);
  EXPECT_EQ(hit.texts.size(), 2);
  EXPECT_EQ(plot->hitAt(QPointF(g.x(1) + 30, g.top)).point, std::nullopt);
}

TEST(AnalyticsTrendChart, ManyPointsScrollSideways) {
  ChartFixture f(days(31), salesAndPurchases(31), true, false, 700);
  EXPECT_FALSE(f.chart->chartLayout().scrolls());
  QStringList labels;
  QList<std::int64_t> units;
  for (int i = 0; i < 40; ++i) {
    labels.append(QStringLiteral("Medicine %1").arg(i));
    units.append(40 - i);
  }
  f.chart->setData(labels, {{"Units sold", units, std::nullopt}});
  EXPECT_TRUE(f.chart->chartLayout().scrolls());
  EXPECT_GT(f.chart->plotScroll()->horizontalScrollBar()->maximum(), 0);
  EXPECT_FALSE(f.chart->plot()->grab().isNull());
}

TEST(AnalyticsTrendChart, ScreenReadersReadAndStepThePickedPoint) {
  ChartFixture f(days(3), salesAndPurchases(3));
  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(f.chart->plot());
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->role(), QAccessible::Chart);
  EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("Sales vs Purchases bar chart"));
  EXPECT_EQ(node->text(QAccessible::Value), QStringLiteral("No point selected"));
  QAccessibleActionInterface* actions = node->actionInterface();
  ASSERT_NE(actions, nullptr);
  EXPECT_EQ(actions->localizedActionDescription(QAccessibleActionInterface::decreaseAction()),
            QStringLiteral("2026-10-03 \u2022 Sales: NPR 300.00\n2026-10-03 \u2022 Purchases: NPR 50.00"));
  actions->doAction(QAccessibleActionInterface::increaseAction());
  EXPECT_EQ(f.chart->state().picked, 0);
  EXPECT_EQ(node->text(QAccessible::Value),
            QStringLiteral("2026-10-01 \u2022 Sales: NPR 100.00\n2026-10-01 \u2022 Purchases: NPR 50.00"));
  for (int key : {Qt::Key_End, Qt::Key_Left}) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(f.chart->plot(), &event);
    EXPECT_TRUE(event.isAccepted());
  }
  EXPECT_EQ(f.chart->state().picked, 1);
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(f.chart->plot(), &escape);
  EXPECT_EQ(f.chart->state().picked, std::nullopt);
}

}  // namespace analytics_trend_chart_test
}  // namespace carvelo
