/*
 * Checks that the scroll area's range matches its content even when the content was placed or grew
 * while the area was hidden. Each test sets a column of labels as the widget, shows the area, lets
 * events settle and then reads the scroll bar. A plain QScrollArea serves as the measure for the
 * ordinary case.
 */
#include "ui/design_system/page_scroll_area.h"

#include "design_test_support.h"

#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace carvelo {
namespace page_scroll_area_test {

// A column of `lines` labels, each 40 pixels tall.
QWidget* columnOfLines(int lines) {
  // Returned without a parent; the scroll area takes ownership in setWidget.
  auto* column = new QWidget;
  auto* layout = new QVBoxLayout(column);
  for (int i = 0; i < lines; ++i) {
    auto* line = new QLabel(QStringLiteral("Line %1").arg(i));
    line->setFixedHeight(40);
    layout->addWidget(line);
  }
  return column;
}

TEST(PageScrollAreaTest, FitsItsScrollBarsToAWidgetPlacedWhileHiddenOnceShown) {
  testing::ensureApplication();
  PageScrollArea area;
  area.setWidgetResizable(true);
  area.setWidget(columnOfLines(30));
  area.resize(300, 200);
  area.show();
  testing::settle();
  // 30 lines of 40 are 1200 tall and the view is at most 200, so the range is at least 1000 before
  // spacing.
  EXPECT_GT(area.verticalScrollBar()->maximum(), 900) << "the whole column is reachable";
  EXPECT_GE(area.widget()->height(), 30 * 40);
}

TEST(PageScrollAreaTest, FollowsAWidgetThatGrewWhileItWasHidden) {
  testing::ensureApplication();
  PageScrollArea area;
  area.setWidgetResizable(true);
  QWidget* column = columnOfLines(10);
  area.setWidget(column);
  area.resize(300, 200);
  area.show();
  testing::settle();
  const int before = area.verticalScrollBar()->maximum();

  area.hide();
  for (int i = 0; i < 20; ++i) {
    auto* line = new QLabel(QStringLiteral("More"));
    line->setFixedHeight(40);
    column->layout()->addWidget(line);
  }
  // Lets layout requests run while the area is still hidden, so the new height must be picked up
  // on showing.
  testing::settle();
  area.show();
  testing::settle();
  // The added lines alone are 800 tall; the spacing between them may add more.
  EXPECT_GE(area.verticalScrollBar()->maximum(), before + 20 * 40);
}

TEST(PageScrollAreaTest, MeasuresLikeAPlainScrollAreaOnceShown) {
  testing::ensureApplication();
  PageScrollArea page;
  QScrollArea plain;
  // The cast gives both list entries one type, which the braced list needs.
  for (QScrollArea* area : {static_cast<QScrollArea*>(&page), &plain}) {
    area->setWidgetResizable(true);
    area->setWidget(columnOfLines(12));
    area->resize(320, 240);
    area->show();
  }
  testing::settle();
  EXPECT_EQ(page.verticalScrollBar()->maximum(), plain.verticalScrollBar()->maximum());
  EXPECT_EQ(page.widget()->size(), plain.widget()->size());
}

}  // namespace page_scroll_area_test
}  // namespace carvelo
