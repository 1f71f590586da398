/*
 * Drives a shown ComboChart with key, focus, pointer and accessibility input and reads the outcome
 * from selected(), the one state that all these inputs share. The fixture's make() places a chart
 * in the window, clears its focus and lets pending events run, so each case starts with nothing
 * selected. Most events are built by hand and sent straight to the chart, which makes the cases
 * independent of whether the platform activates the window. The last tests cover the height under
 * a text scale and painting.
 */
#include "ui/design_system/combo_chart.h"

#include "ui/design_system/design_test_support.h"

#include <gtest/gtest.h>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QTest>

namespace carvelo {
namespace combo_chart_test {

// Month n has a bar of n * 10000 and a line of half that, so month 2 reads 200.00 and 100.00 as
// money.
QList<ComboChartPoint> months(int count) {
  QList<ComboChartPoint> points;
  for (int i = 0; i < count; ++i) {
    points.append({QStringLiteral("Month %1 2026").arg(i + 1), QStringLiteral("M%1").arg(i + 1), (i + 1) * 10000,
                   (i + 1) * 5000});
  }
  return points;
}

class ComboChartTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureApplication(); }

  ComboChart* make(QList<ComboChartPoint> points, double height = 240) {
    // Axis values arrive in minor units, hence the division by 100 for the tick texts.
    auto* chart = new ComboChart([](double v) { return QString::number(v / 100); }, QStringLiteral("Income Received"),
                                 std::move(points), height);
    surroundings.show(chart, 480);
    // Showing the window focuses the chart; each case starts unfocused.
    chart->clearFocus();
    testing::settle();
    return chart;
  }

  static void press(QWidget* w, int key) { QTest::keyClick(w, static_cast<Qt::Key>(key)); }

  // Built before SetUp runs, so its own constructor already makes sure of the application. It is
  // destroyed with the fixture after each test and takes the marker window down with it.
  testing::Surroundings surroundings;
};

TEST_F(ComboChartTest, KeysWalkTheBucketsAndAreConsumed) {
  ComboChart* chart = make(months(3));
  struct Step {
    int key;
    std::optional<int> expected;
  };
  // The steps build on each other, so their order matters. Right stops at 2 and Left at 0. After
  // Escape, Left enters from the end at 2, whereas Space enters at 0. Return with bucket 1
  // selected leaves it there, yet still counts as handled.
  for (const Step& s :
       {Step{Qt::Key_Right, 0}, Step{Qt::Key_Right, 1}, Step{Qt::Key_End, 2}, Step{Qt::Key_Right, 2},
        Step{Qt::Key_Home, 0}, Step{Qt::Key_Left, 0}, Step{Qt::Key_Escape, std::nullopt}, Step{Qt::Key_Left, 2},
        Step{Qt::Key_Escape, std::nullopt}, Step{Qt::Key_Space, 0}, Step{Qt::Key_Right, 1}, Step{Qt::Key_Return, 1}}) {
    QKeyEvent event(QEvent::KeyPress, s.key, Qt::NoModifier);
    QCoreApplication::sendEvent(chart, &event);
    EXPECT_TRUE(event.isAccepted()) << s.key;
    EXPECT_EQ(chart->selected(), s.expected) << s.key;
  }
  // A key event starts out accepted, so a false here means that the chart passed the key on and no
  // parent took it.
  QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
  QCoreApplication::sendEvent(chart, &other);
  EXPECT_FALSE(other.isAccepted());
}

TEST_F(ComboChartTest, SinglePointEveryKeySelectsIt) {
  ComboChart* chart = make(months(1));
  for (int key : {Qt::Key_Right, Qt::Key_Left, Qt::Key_Home, Qt::Key_End}) {
    // Clearing first proves that the 0 comes from the key under test and is not left over from the
    // key before it.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(chart, &escape);
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(chart, &event);
    EXPECT_EQ(chart->selected(), 0) << key;
  }
}

TEST_F(ComboChartTest, FocusSelectsTheFirstBucketAndLosingItClears) {
  ComboChart* chart = make(months(4));
  // The chart's focused() follows these events alone; the window need not be active.
  QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
  QCoreApplication::sendEvent(chart, &in);
  EXPECT_TRUE(chart->focused());
  EXPECT_EQ(chart->selected(), 0);
  QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
  QCoreApplication::sendEvent(chart, &out);
  EXPECT_FALSE(chart->focused());
  EXPECT_EQ(chart->selected(), std::nullopt);
}

TEST_F(ComboChartTest, HoverSelectsInsideAndClearsOutsideThePlot) {
  ComboChart* chart = make(months(4));
  const ComboChartLayout layout = chart->chartLayout();
  // x(2) is the middle of the third slot, and halfway between top and bottom is well inside the
  // plot, so rounding to whole pixels cannot move the point into another bucket.
  QTest::mouseMove(chart, QPoint(int(layout.x(2)), int((layout.top + layout.bottom) / 2)));
  EXPECT_EQ(chart->selected(), 2);
  // Over the axis labels.
  QTest::mouseMove(chart, QPoint(2, int(layout.top) + 5));
  EXPECT_EQ(chart->selected(), std::nullopt);
}

TEST_F(ComboChartTest, PointerExitKeepsTheSelectionOnlyWhileFocused) {
  ComboChart* chart = make(months(4));
  // A key sent directly selects bucket 3 without giving the chart focus, so leaving clears it. In
  // the second half the focus event comes first and selects 0, End moves to 3, and the same leave
  // event must now change nothing.
  QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
  QCoreApplication::sendEvent(chart, &end);
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(chart, &leave);
  EXPECT_EQ(chart->selected(), std::nullopt);

  QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
  QCoreApplication::sendEvent(chart, &in);
  QCoreApplication::sendEvent(chart, &end);
  QCoreApplication::sendEvent(chart, &leave);
  EXPECT_EQ(chart->selected(), 3);
}

TEST_F(ComboChartTest, TapOutsideThePlotChangesNothing) {
  ComboChart* chart = make(months(4));
  // Unlike hovering, a click outside the plot is no request to clear; the corner at (2, 2) lies
  // left of and above it.
  QTest::mouseClick(chart, Qt::LeftButton, {}, QPoint(2, 2));
  EXPECT_EQ(chart->selected(), std::nullopt);
  const ComboChartLayout layout = chart->chartLayout();
  // The bottom edge itself does not belong to the plot, so the click stays two pixels above it.
  QTest::mouseClick(chart, Qt::LeftButton, {}, QPoint(int(layout.x(1)), int(layout.bottom) - 2));
  EXPECT_EQ(chart->selected(), 1);
}

TEST_F(ComboChartTest, NewPointsClearTheSelectionSamePointsKeepIt) {
  ComboChart* chart = make(months(4));
  QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
  QCoreApplication::sendEvent(chart, &end);
  // This is a new list with equal contents, so the chart has to compare points by value. A
  // difference of a single minor unit in one line value is enough to drop the selection, because
  // the chosen bucket may no longer mean the same.
  chart->setPoints(months(4));
  EXPECT_EQ(chart->selected(), 3);
  QList<ComboChartPoint> changed = months(4);
  changed[1].lineMinor += 1;
  chart->setPoints(changed);
  EXPECT_EQ(chart->selected(), std::nullopt);
}

TEST_F(ComboChartTest, ScreenReaderSeesLabelHintValueAndSteps) {
  ComboChart* chart = make(months(3));
  // Qt keeps and owns this interface; the test must not delete it.
  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(chart);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("Sales bars and Income Received line chart"));
  EXPECT_EQ(node->text(QAccessible::Description), ComboChart::kHint);
  EXPECT_EQ(node->text(QAccessible::Value), QStringLiteral("No bucket selected"));
  EXPECT_EQ(node->childCount(), 0);
  QAccessibleActionInterface* actions = node->actionInterface();
  ASSERT_NE(actions, nullptr);
  // Each action describes the bucket it would lead to. With nothing selected that is the first one
  // for an increase and the last one for a decrease, the same entry points as the arrow keys have.
  EXPECT_EQ(actions->localizedActionDescription(QAccessibleActionInterface::increaseAction()),
            comboChartDescription(chart->points().at(0), QStringLiteral("Sales"), QStringLiteral("Income Received")));
  EXPECT_EQ(actions->localizedActionDescription(QAccessibleActionInterface::decreaseAction()),
            comboChartDescription(chart->points().at(2), QStringLiteral("Sales"), QStringLiteral("Income Received")));
  // The first increase enters at bucket 0 and the second moves on to 1.
  actions->doAction(QAccessibleActionInterface::increaseAction());
  actions->doAction(QAccessibleActionInterface::increaseAction());
  EXPECT_EQ(chart->selected(), 1);
  EXPECT_EQ(node->text(QAccessible::Value),
            QStringLiteral("Month 2 2026\nSales: NPR 200.00\nIncome Received: NPR 100.00"));
  actions->doAction(QAccessibleActionInterface::decreaseAction());
  EXPECT_EQ(chart->selected(), 0);
}

TEST_F(ComboChartTest, HeightFollowsTheTextScaleButNeverShrinks) {
  ComboChart* chart = make(months(2), 220);
  EXPECT_EQ(chart->maximumHeight(), 220);
  // The scale is set on the marker above the chart, so the chart must notice a change in its
  // surroundings. 220 * 1.5 gives 330, while 220 * 0.8 would give 176 and is held at 220.
  DesktopLayout::setTextScale(surroundings.marker(), 1.5);
  EXPECT_EQ(chart->maximumHeight(), 330);
  DesktopLayout::setTextScale(surroundings.marker(), 0.8);
  EXPECT_EQ(chart->maximumHeight(), 220);
}

TEST_F(ComboChartTest, PaintsWithAndWithoutPoints) {
  ComboChart* empty = make({});
  EXPECT_FALSE(empty->grab().isNull());
  ComboChart* chart = make(months(12));
  // With the last of twelve months selected, the grab also runs the painting of a selection. The
  // checks ask only that painting yields a picture, not what it shows.
  QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
  QCoreApplication::sendEvent(chart, &end);
  EXPECT_FALSE(chart->grab().isNull());
}

}  // namespace combo_chart_test
}  // namespace carvelo
