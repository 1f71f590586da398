#include "features/analytics/analytics_donut.h"

#include "features/analytics/analytics_trend_chart.h"
#include "features/analytics/legend_toggles.h"
#include "ui/design_system/design_test_support.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLabel>
#include <QTest>

#include <cmath>

#include <gtest/gtest.h>

namespace carvelo {
namespace analytics_donut_test {

const QStringList kExpiry{"Expired", "Within 3 months", "Later"};

struct DonutFixture {
  explicit DonutFixture(QStringList labels = kExpiry, QList<std::int64_t> values = {10, 30, 60}) {
    donut = new AnalyticsDonut(QStringLiteral("Expiry"), std::move(labels), std::move(values));
    surroundings.show(donut, 500);
  }
  // A point in the middle of the ring at this angle (degrees clockwise from three o'clock).
  QPoint onRing(double degrees) const {
    const DonutGeometry g = donut->geometry();
    const double radius = g.hole + g.ring / 2;
    const QPointF c = donut->ring()->centre();
    const double a = degrees * M_PI / 180;
    return QPoint(int(c.x() + radius * std::cos(a)), int(c.y() + radius * std::sin(a)));
  }

  testing::Surroundings surroundings;
  AnalyticsDonut* donut;
};

TEST(AnalyticsDonut, TheLegendListsEveryItemAndTogglingPicksIt) {
  DonutFixture f(kExpiry, {10, 0, 60});
  LegendToggleModel* legend = f.donut->legend()->entries();
  ASSERT_EQ(legend->rowCount(), 3);
  EXPECT_EQ(legend->entries()[1].label, QStringLiteral("Within 3 months \u2022 0 units"));
  EXPECT_EQ(legend->entries()[2].color, analyticsPaletteColor(2));
  EXPECT_EQ(f.donut->shownItems(), (QList<int>{0, 2}));
  EXPECT_EQ(f.donut->total(), 70);

  emit f.donut->legend()->toggled(2);
  EXPECT_EQ(f.donut->pickedLabel()->text(), QStringLiteral("Later: 60 units (hidden)"));
  EXPECT_EQ(f.donut->total(), 10);
  emit f.donut->legend()->toggled(2);
  EXPECT_EQ(f.donut->pickedLabel()->text(), QStringLiteral("Later: 60 units"));
  emit f.donut->legend()->toggled(0);
  emit f.donut->legend()->toggled(2);
  EXPECT_EQ(f.donut->total(), 0) << "all hidden: no units to display";
  EXPECT_EQ(legend->rowCount(), 3);
  EXPECT_FALSE(f.donut->ring()->grab().isNull());
}

TEST(AnalyticsDonut, NewDataKeepsStateOnlyForTheSameLabels) {
  DonutFixture f;
  f.donut->toggleItem(0);
  f.donut->setData(kExpiry, {1, 2, 3});
  EXPECT_EQ(f.donut->state().hidden, QSet<QString>{"Expired"});
  EXPECT_EQ(f.donut->state().picked, 0);
  f.donut->setData({"B-1", "B-2"}, {5, 5});
  EXPECT_TRUE(f.donut->state().hidden.isEmpty());
  EXPECT_EQ(f.donut->state().picked, std::nullopt);
  EXPECT_FALSE(f.donut->pickedLabel()->isVisibleTo(f.donut));
}

TEST(AnalyticsDonut, PointingTouchesAndATapPicks) {
  DonutFixture f;
  // Expired takes 0..36 degrees, Within 3 months 36..144, Later the rest.
  QTest::mouseMove(f.donut->ring(), f.onRing(90));
  EXPECT_EQ(f.donut->state().touched, 1);
  EXPECT_EQ(f.donut->touchedText(), QStringLiteral("Within 3 months: 30 units"));
  EXPECT_EQ(f.donut->ring()->accessibleDescription(), QStringLiteral("Within 3 months: 30 units"));
  QTest::mouseClick(f.donut->ring(), Qt::LeftButton, {}, f.onRing(200));
  EXPECT_EQ(f.donut->state().picked, 2);
  EXPECT_EQ(f.donut->pickedText(), QStringLiteral("Later: 60 units"));
  QTest::mouseMove(f.donut->ring(), f.donut->ring()->centre().toPoint());
  EXPECT_EQ(f.donut->state().touched, std::nullopt);
  EXPECT_EQ(f.donut->state().picked, 2);
}

TEST(AnalyticsDonut, ScreenReadersStepThroughTheShownItems) {
  DonutFixture f(kExpiry, {10, 0, 60});
  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(f.donut->ring());
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("Expiry ring chart"));
  EXPECT_EQ(node->text(QAccessible::Value), QStringLiteral("No item selected"));
  node->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
  node->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
  EXPECT_EQ(node->text(QAccessible::Value), QStringLiteral("Later: 60 units")) << "the empty item is skipped";
  QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
  QCoreApplication::sendEvent(f.donut->ring(), &left);
  EXPECT_EQ(f.donut->state().picked, 0);
}

TEST(AnalyticsDonut, TheRingFollowsTheCardWidth) {
  DonutFixture f;
  EXPECT_EQ(f.donut->ring()->height(), 240 + 24);
  f.surroundings.resize(200);
  testing::settle();
  EXPECT_EQ(f.donut->ring()->height(), int(std::ceil(200 - 34 + 24)));
}

}  // namespace analytics_donut_test
}  // namespace carvelo
