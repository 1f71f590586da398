/*
 * Checks the figures grid in two ways: the column count and card height as plain functions, and
 * the real widget once laid out. The height tests pass in a fake text measure, so the expected
 * numbers don't depend on installed fonts. Cards stand 16 points apart, and one height is shared
 * by the whole grid.
 */
#include "ui/design_system/kpi_grid.h"

#include "design_test_support.h"

#include <QIcon>
#include <QPixmap>

#include <gtest/gtest.h>

namespace carvelo {
namespace kpi_grid_test {

VelKpiItem item(const QString& label, bool icon = false) {
  // A QPixmap needs a running application, and some tests build items before anything else.
  testing::ensureApplication();
  QPixmap pixmap(8, 8);
  pixmap.fill(Qt::red);
  return {.label = label,
          .value = QStringLiteral("NPR 10"),
          .caption = QStringLiteral("today"),
          .icon = icon ? QIcon(pixmap) : QIcon(),
          .accent = Qt::blue,
          .valueColor = Qt::black};
}

TEST(KpiGridTest, ColumnsAreTheFirstCandidateWideEnough) {
  struct Case {
    double width;
    int widest;
    bool mobile;
    double scale;
    int columns;
  };
  // At 960 a widest count of 4 drops straight to 2 columns although 3 would fit when 3 is the
  // widest; a larger text scale also lowers the count, and one column is the last resort.
  const Case cases[] = {
      {1000, 4, false, 1, 4}, {960, 4, false, 1, 2}, {960, 3, false, 1, 3},    {960, 5, false, 1, 2},
      {320, 4, true, 1, 2},   {300, 4, true, 1, 1},  {1000, 4, false, 1.5, 2}, {100, 3, false, 1, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kpiColumnCount(c.width, c.widest, c.mobile, c.scale), c.columns)
        << c.width << " widest " << c.widest << " mobile " << c.mobile;
  }
}

// Every text is one 20-point line per 100 points of text it holds.
double fakeMeasure(const QString& text, const QFont&, double maxWidth) {
  // "Sales" is 50 points and takes one line; 250 points at a width of 100 take three lines, so 60.
  // An empty text still counts as one line.
  const double length = text.size() * 10.0;
  return 20.0 * std::max(1.0, std::ceil(length / maxWidth));
}

TEST(KpiGridTest, ShortCardsTakeTheMinimumHeight) {
  const QList<VelKpiItem> items{item(QStringLiteral("Sales")), item(QStringLiteral("Due"), true)};
  // Content 40 + 16 + 20 + 20 = 96 < 106, plus 36.
  EXPECT_EQ(kpiCardHeight(items, 1000, 4, false, 1.0, fakeMeasure), 142);
  // The minimum grows with the text scale but the 36 around it does not: 106 * 1.5 + 36 = 195.
  EXPECT_EQ(kpiCardHeight(items, 1000, 4, false, 1.5, fakeMeasure), 195);
}

TEST(KpiGridTest, OneLongLabelMakesEveryCardTaller) {
  // Cell (1000 - 48) / 4 = 238, content 204, label width 156 with the icon.
  QList<VelKpiItem> items{item(QStringLiteral("Sales"))};
  const int plain = kpiCardHeight(items, 1000, 4, false, 1.0, fakeMeasure);
  items << item(QString(60, QLatin1Char('x')), true);  // 600 points: four lines at 156
  // The tall label gives 80 + 16 + 20 + 20 = 136, above the minimum of 106, so the content sets
  // the height: 172 instead of 142.
  EXPECT_EQ(kpiCardHeight(items, 1000, 4, false, 1.0, fakeMeasure), 80 + 16 + 20 + 20 + 36);
  EXPECT_GT(kpiCardHeight(items, 1000, 4, false, 1.0, fakeMeasure), plain);
}

TEST(KpiGridTest, FiveItemsInThreeColumnsKeepEqualCellsAndHeights) {
  testing::Surroundings surroundings;
  QList<VelKpiItem> items;
  for (int i = 0; i < 5; ++i) items << item(QStringLiteral("Figure %1").arg(i), i == 0);
  auto* grid = new ResponsiveKpiGrid(items, 3);
  surroundings.show(grid, 960);
  ASSERT_EQ(grid->columnCount(), 3);
  const auto cards = grid->cards();
  ASSERT_EQ(cards.size(), 5);
  const int height = grid->cardHeight();
  for (QWidget* card : cards) {
    EXPECT_EQ(card->height(), height);
    // Two gaps of 16 leave 928 for three cards, 309.33 each; whole-pixel widths need the tolerance
    // of 1.
    EXPECT_NEAR(card->width(), (960 - 32) / 3.0, 1);
  }
  EXPECT_EQ(cards[3]->x(), cards[0]->x());
  EXPECT_EQ(cards[4]->x(), cards[1]->x());
  EXPECT_EQ(cards[3]->y(), height + 16);
  // Five cards in three columns make two rows with one gap between them.
  EXPECT_EQ(grid->heightForWidth(960), 2 * height + 16);
}

TEST(KpiGridTest, AnEmptyGridTakesNoSpace) {
  testing::ensureApplication();
  ResponsiveKpiGrid grid({}, 4);
  EXPECT_EQ(grid.heightForWidth(1000), 0);
  EXPECT_EQ(grid.sizeHint(), QSize(0, 0));
}

}  // namespace kpi_grid_test
}  // namespace carvelo
