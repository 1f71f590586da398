/*
 * Runs the medicine analytics view against a real controller and a small sample shop, and reads
 * the outcome from its widgets and models. User input reaches the controller through the view; the
 * controller answers with figuresChanged or pickerChanged, which the fixture connects to the
 * view's showFigures and showPicker. The tests cover a medicine in full, the batch filter,
 * medicines with no batches or with expired ones, the painted alignment of the history tables, and
 * the medicine picker.
 */
#include "features/analytics/medicine_analytics_view.h"

#include "features/analytics/analytics_controller.h"
#include "features/analytics/analytics_donut.h"
#include "features/analytics/analytics_trend_chart.h"
#include "features/analytics/batch_timeline.h"
#include "features/analytics/medicine_history_models.h"
#include "features/dashboard/insight_shop.h"
#include "ui/design_system/design_test_support.h"
#include "ui/design_system/kpi_grid.h"
#include "ui/design_system/status_badge.h"
#include "ui/design_system/vel_search_field.h"

#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace carvelo {
namespace medicine_analytics_view_test {

// The order of the members matters. The controller is built from shop.scope, so shop has to be
// declared first, and since members are destroyed in reverse, surroundings goes before the
// controller and the shop goes last.
struct ViewFixture {
  explicit ViewFixture(std::optional<QString> medicineId, SnapshotPtr snapshot = testing::insightShop())
      : shop(std::move(snapshot)), controller(*shop.scope, std::move(medicineId)) {
    view = new MedicineAnalyticsView(controller);
    // Without these two connections the view would keep its first contents, since the fixture is
    // what links it to the controller's signals. They are made after the view is constructed, so
    // the constructor cannot rely on them.
    QObject::connect(&controller, &AnalyticsController::figuresChanged, view, &MedicineAnalyticsView::showFigures);
    QObject::connect(&controller, &AnalyticsController::pickerChanged, view, &MedicineAnalyticsView::showPicker);
    surroundings.show(view, 1100, 2400);
  }

  QStringList kpiValues() const {
    QStringList values;
    // The cast is not checked at run time, so kpis() has to go on returning a ResponsiveKpiGrid
    // for this to be valid.
    for (const VelKpiItem& item : static_cast<ResponsiveKpiGrid*>(view->kpis())->items()) values.append(item.value);
    return values;
  }
  QStringList timelineBadges() const {
    QStringList texts;
    const BatchTimelineModel* lines = view->timelineModel();
    for (int row = 0; row < lines->rowCount(); ++row) {
      for (const int role : {BatchTimelineModel::kLifeBadgeRole, BatchTimelineModel::kStockBadgeRole}) {
        const QVariant text = lines->index(row).data(role);
        // A batch adds one text or two: its life badge, then its stock badge if it has one. A
        // stock text in the list therefore belongs to the life text just before it.
        if (!text.isNull()) texts.append(text.toString());
      }
    }
    return texts;
  }

  testing::InsightScope shop;
  AnalyticsController controller;
  testing::Surroundings surroundings;
  MedicineAnalyticsView* view;
};

TEST(MedicineAnalyticsView, OneMedicineInFull) {
  ViewFixture f(QStringLiteral("m1"));
  EXPECT_FALSE(f.view->options()->isVisibleTo(f.view));
  EXPECT_EQ(f.view->findChild<QLabel*>("medicine-name")->text(), QStringLiteral("Paracetamol 500"));
  EXPECT_EQ(f.view->findChild<QLabel*>("medicine-generic")->text(), QStringLiteral("Generic: Acetaminophen"));
  // The figures agree with one another: 15 units in stock at NPR 2.00 make the stock value of NPR
  // 30.00, and the 5 units sold are 3 at NPR 1.80 and 2 at NPR 2.00, together NPR 9.40.
  EXPECT_EQ(f.kpiValues(), (QStringList{"15 units", "5 units", "NPR 9.40", "NPR 2.00", "NPR 30.00", "2026-12-01"}));
  EXPECT_EQ(f.view->batchSelector()->objectName(), QStringLiteral("batch-filter-m1-null"));
  // One entry for no filter, then one for each of the two batches.
  EXPECT_EQ(f.view->batchSelector()->count(), 3);
  EXPECT_EQ(f.view->batchDonut()->labels(), (QStringList{"P-LATE", "P-SOON"}));
  EXPECT_EQ(f.timelineBadges(),
            (QStringList{"Healthy \u2022 203 days remaining", "Near expiry \u2022 21 days remaining", "Low stock"}));
  EXPECT_EQ(f.view->unitsChart()->series().first().name, QStringLiteral("Units sold"));
  // Chart values are in minor units, so 540 is the NPR 5.40 of the 3 units sold at NPR 1.80.
  EXPECT_EQ(f.view->revenueChart()->series().first().values.last(), 540);
  EXPECT_EQ(f.view->findChild<QLabel*>("pricing-sales")->text(),
            QStringLiteral("Confirmed historical sale range: NPR 1.80 \u2013 NPR 2.00 / unit"));
  EXPECT_EQ(f.view->movementModel()->rowCount(), 3);
  // The history lists more than the figures count: the pending sale has a row here but adds
  // nothing to the units sold.
  EXPECT_EQ(f.view->salesModel()->rowCount(), 3);
  EXPECT_EQ(f.view->purchasesModel()->rowCount(), 1);
}

TEST(MedicineAnalyticsView, UnitsAndPricesArePaintedAtTheirColumnsRightEdge) {
  ViewFixture f(QStringLiteral("m1"));
  // Painting the view shows every history table, which then builds its page.
  f.view->grab();
  testing::settle();
  const QStringList figures{QStringLiteral("Units"), QStringLiteral("Unit price"), QStringLiteral("Amount")};
  // The links and badges are controls of their own.
  const QStringList controls{QStringLiteral("Reference"), QStringLiteral("Status")};
  QStringList checked;
  const QList<VelTable*> tables = f.view->findChildren<VelTable*>();
  ASSERT_EQ(tables.size(), 3) << "movements, sales and purchases";
  for (const VelTable* table : tables) {
    const testing::PaintedTable painted(table);
    for (int column = 0; column < table->titles().size(); ++column) {
      const QString& title = table->titles().at(column);
      const bool right = figures.contains(title);
      // The heading row, then every row.
      for (int row = 0; row <= (controls.contains(title) ? 0 : table->rowCount()); ++row) {
        SCOPED_TRACE(title.toStdString() + ", row " + std::to_string(row));
        const std::optional<testing::PaintedTable::Ink> ink = painted.ink(row, column);
        ASSERT_TRUE(ink);
        // Each edge check allows 3 pixels. If the text nearly filled its cell, it would meet both
        // edges and left could not be told from right.
        ASSERT_GT(ink->cell.width(), ink->right - ink->left + 8) << "room for only one edge to meet the ink";
        if (right) {
          EXPECT_GE(ink->right, ink->cell.right() - 3);
          EXPECT_GT(ink->left, ink->cell.left() + 3);
          // The titles are collected so that the counts at the end can show that the right aligned
          // branch was really reached; a renamed column would otherwise drop out unnoticed.
          checked.append(title);
        } else {
          EXPECT_LE(ink->left, ink->cell.left() + 3);
        }
      }
    }
  }
  // Headings and rows: three movements; three sales and one purchase line.
  EXPECT_EQ(checked.count(QStringLiteral("Units")), (1 + 3) + (1 + 3) + (1 + 1));
  // Movements have no price or amount column, so these two counts come to 4 + 2 = 6 where Units
  // has 10.
  EXPECT_EQ(checked.count(QStringLiteral("Unit price")), (1 + 3) + (1 + 1));
  EXPECT_EQ(checked.count(QStringLiteral("Amount")), (1 + 3) + (1 + 1));
}

TEST(MedicineAnalyticsView, ABatchFilterNarrowsEveryPartButThePrice) {
  ViewFixture f(QStringLiteral("m1"));
  QComboBox* batch = f.view->batchSelector();
  batch->setCurrentIndex(2);
  // QComboBox emits activated for a user's choice but not for setCurrentIndex, so the test sets
  // the index first and then sends the signal by hand.
  emit batch->activated(2);
  testing::settle();
  EXPECT_EQ(f.view->batchSelector()->objectName(), QStringLiteral("batch-filter-m1-b2"));
  // Revenue falls to the batch's own 3 units at NPR 1.80. The price stays at NPR 2.00, and the
  // stock value is now 5 units at that price.
  EXPECT_EQ(f.kpiValues(), (QStringList{"5 units", "3 units", "NPR 5.40", "NPR 2.00", "NPR 10.00", "2026-12-01"}));
  EXPECT_EQ(f.view->batchDonut()->labels(), QStringList{"P-SOON"});
  EXPECT_EQ(f.view->movementModel()->rowCount(), 1);
  // The medicine's single purchase line belongs to another batch, so the filter leaves no purchase
  // price to show a range for.
  EXPECT_EQ(f.view->findChild<QLabel*>("pricing-purchases")->text(),
            QStringLiteral("Confirmed historical purchase range: No confirmed history in this period"));
  // The reference links carry the batch.
  auto* link = f.view->findChild<QPushButton*>("reference-link");
  ASSERT_NE(link, nullptr);
  link->click();
  EXPECT_TRUE(f.shop.scope->routerProvider().location().contains(QStringLiteral("batchId=b2")));
}

TEST(MedicineAnalyticsView, AMedicineWithoutBatches) {
  ViewFixture f(QStringLiteral("m3"));
  EXPECT_EQ(f.kpiValues().first(), QStringLiteral("0 units"));
  EXPECT_EQ(f.kpiValues().last(), QStringLiteral("No sellable stock"));
  EXPECT_EQ(f.view->timelineEmpty()->text(), QStringLiteral("No batches for this medicine."));
  EXPECT_TRUE(f.view->timelineEmpty()->isVisibleTo(f.view));
  EXPECT_FALSE(f.view->timelineView()->isVisibleTo(f.view));
  EXPECT_EQ(f.view->batchDonut()->total(), 0);
  EXPECT_FALSE(f.view->movementModel()->rowCount());
}

TEST(MedicineAnalyticsView, ExpiredAndEmptyBatchesShowTheirBadges) {
  ViewFixture f(QStringLiteral("m2"));
  // The second batch gives two texts, 417 days remaining and out of stock, while the expired one
  // gives just its life badge.
  EXPECT_EQ(f.timelineBadges(),
            (QStringList{"Expired \u2022 3 days ago \u2022 excluded from sellable stock",
                         "Healthy \u2022 417 days remaining", "Out of stock", "Near expiry \u2022 0 days remaining"}));
  const QModelIndex expired = f.view->timelineModel()->index(0);
  // Row 0 is pinned to the expired batch first, since the checks that follow mean nothing for
  // another one.
  ASSERT_EQ(expired.data(BatchTimelineModel::kBatchIdRole).toString(), QStringLiteral("b3"));
  EXPECT_DOUBLE_EQ(expired.data(BatchTimelineModel::kElapsedRole).toDouble(), 1);
  EXPECT_EQ(expired.data(BatchTimelineModel::kBarColorRole).value<QColor>(), statusToneColor(StatusTone::critical));
  EXPECT_TRUE(
      expired.data(Qt::AccessibleTextRole).toString().contains(QStringLiteral("A-GONE elapsed shelf life 100%")));
  EXPECT_TRUE(f.view->timelineView()->isVisibleTo(f.view));
}

TEST(MedicineAnalyticsView, PickingAMedicineClosesTheListAndTypingOpensIt) {
  ViewFixture f(std::nullopt);
  EXPECT_TRUE(f.view->options()->isVisibleTo(f.view));
  EXPECT_EQ(f.view->noMedicine()->text(),
            QStringLiteral("Select a medicine to explore stock, sales and batch history."));
  // Real key events are sent instead of setText, because typing is what has to filter the
  // candidates.
  QTest::keyClicks(f.view->search(), QStringLiteral("zzz"));
  EXPECT_TRUE(f.view->noMatch()->isVisibleTo(f.view));
  f.view->search()->clear();
  QTest::keyClicks(f.view->search(), QStringLiteral("amox"));
  ASSERT_EQ(f.view->candidates()->rowCount(), 1);
  const QModelIndex option = f.view->candidates()->index(0);
  EXPECT_EQ(option.data().toString(), QStringLiteral("Amoxicillin 250\nAmoxicillin \u2022 Himal Pharma \u2022 Tablet"));
  emit f.view->options()->clicked(option);
  // Picking writes the medicine's name into the search field. That change of text must not count
  // as typing, or the list would open again at once.
  EXPECT_EQ(f.view->search()->text(), QStringLiteral("Amoxicillin 250"));
  EXPECT_FALSE(f.view->options()->isVisibleTo(f.view));
  EXPECT_TRUE(f.view->medicineParts()->isVisibleTo(f.view));
  QTest::mouseClick(f.view->search(), Qt::LeftButton);
  EXPECT_TRUE(f.view->options()->isVisibleTo(f.view));
  EXPECT_EQ(f.view->options()->currentIndex().row(), 0) << "the chosen medicine is marked";
  // This choice is made on the controller and not in the view, so the clear button checked next
  // depends on the view following the controller.
  f.controller.chooseMedicine(QStringLiteral("m1"));
  ASSERT_TRUE(f.view->clearButton()->isVisibleTo(f.view));
  EXPECT_EQ(f.view->clearButton()->toolTip(), QStringLiteral("Clear search"));
  f.view->clearButton()->click();
  EXPECT_TRUE(f.view->search()->text().isEmpty());
  EXPECT_TRUE(f.controller.listOpen());
  // Clearing drops the filter as well as the text, so the whole catalogue of three is offered
  // again.
  EXPECT_EQ(f.view->candidates()->rowCount(), 3);
  EXPECT_FALSE(f.view->clearButton()->isVisibleTo(f.view));
}

}  // namespace medicine_analytics_view_test
}  // namespace carvelo
