/*
 * Checks a chart legend whose entries can be switched on and off. The model turns name, colour and
 * shown state into item roles, while the widget reports a click or a key press by emitting toggled
 * with the row number. The last test checks that the widget's height follows its entries up to a
 * cap.
 */
#include "features/analytics/legend_toggles.h"

#include "ui/design_system/design_test_support.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace carvelo {
namespace legend_toggles_test {

TEST(LegendToggles, EntriesSayWhatAClickDoes) {
  LegendToggleModel model;
  model.setEntries({{"Sales", Qt::blue, true}, {"Purchases", Qt::red, false}});
  EXPECT_EQ(model.index(0).data().toString(), QStringLiteral("Sales"));
  // The tooltip names the action a click would take, not the present state: a shown entry offers
  // Hide, a hidden one Show.
  EXPECT_EQ(model.index(0).data(Qt::ToolTipRole).toString(), QStringLiteral("Hide Sales"));
  EXPECT_EQ(model.index(1).data(Qt::ToolTipRole).toString(), QStringLiteral("Show Purchases"));
  EXPECT_EQ(model.index(0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_EQ(model.index(1).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
  EXPECT_EQ(model.index(1).data(LegendToggleModel::kColorRole).value<QColor>(), QColor(Qt::red));
  EXPECT_TRUE(model.flags(model.index(0)) & Qt::ItemIsUserCheckable);
}

TEST(LegendToggles, ClicksAndKeysAskToToggle) {
  testing::Surroundings surroundings;
  auto* legend = new LegendToggles;
  legend->setEntries({{"Sales", Qt::blue, true}, {"Purchases", Qt::red, true}});
  surroundings.show(legend, 400);
  QSignalSpy toggled(legend, &LegendToggles::toggled);
  const QRect second = legend->visualRect(legend->entries()->index(1));
  // An item view gets its mouse events through the viewport, and visualRect is given in viewport
  // coordinates, so the click goes there and not to the legend itself.
  QTest::mouseClick(legend->viewport(), Qt::LeftButton, {}, second.center());
  ASSERT_EQ(toggled.size(), 1);
  // takeFirst empties the spy, so the next size check counts the key press alone.
  EXPECT_EQ(toggled.takeFirst().at(0).toInt(), 1);
  // Space acts on the current item. Moving it to row 0 makes the expected row differ from the one
  // just clicked.
  legend->setCurrentIndex(legend->entries()->index(0));
  QTest::keyClick(legend, Qt::Key_Space);
  ASSERT_EQ(toggled.size(), 1);
  EXPECT_EQ(toggled.takeFirst().at(0).toInt(), 0);
}

TEST(LegendToggles, ALongLegendScrollsWithinACappedHeight) {
  testing::Surroundings surroundings;
  auto* legend = new LegendToggles;
  QList<LegendToggle> many;
  for (int i = 0; i < 400; ++i) many.append({QStringLiteral("Medicine %1").arg(i), Qt::darkGreen, true});
  legend->setEntries(many);
  surroundings.show(legend, 400);
  EXPECT_EQ(legend->height(), LegendToggles::kMaximumHeight);
  legend->setEntries(many.mid(0, 2));
  testing::settle();
  EXPECT_LT(legend->height(), 60);
}

}  // namespace legend_toggles_test
}  // namespace carvelo
