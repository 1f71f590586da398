/*
 * Checks the paging of ledger tables with 25 rows to a page, first as plain arithmetic and then
 * through the buttons and the page line of the widget. The table keeps a stored page index and
 * shows that index clamped to the pages there are, so the two can differ after the rows change.
 */
#include "features/ledger/ledger_table.h"

#include "app/ui/widget_test_support.h"
#include "core/design_system/vel_table.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

namespace carvelo {
namespace {

QList<QList<QWidget*>> rowsOf(int count) {
  QList<QList<QWidget*>> rows;
  for (int i = 0; i < count; ++i) rows.append({new QLabel(QString::number(i))});
  return rows;
}

// Each case gives the row count and stored index, then the expected window. With 30 rows and
// stored index 2 there are two pages, so index 1 is shown, from row 25 with 5 rows; a negative
// index shows page 0, and no rows give no pages.
TEST(LedgerPageWindowTest, PagesAndClamping) {
  const struct {
    int rows, stored, pages, shown, first, count;
  } cases[] = {
      {0, 0, 0, 0, 0, 0},   {0, 3, 0, 0, 0, 0},    {25, 0, 1, 0, 0, 25}, {26, 0, 2, 0, 0, 25},
      {26, 1, 2, 1, 25, 1}, {30, 2, 2, 1, 25, 5},  {75, 2, 3, 2, 50, 25}, {76, -1, 4, 0, 0, 25},
  };
  for (const auto& row : cases) {
    const LedgerPageWindow window = ledgerPageWindow(row.rows, row.stored);
    EXPECT_EQ(window.pages, row.pages) << row.rows << "/" << row.stored;
    EXPECT_EQ(window.shown, row.shown) << row.rows << "/" << row.stored;
    EXPECT_EQ(window.first, row.first) << row.rows << "/" << row.stored;
    EXPECT_EQ(window.count, row.count) << row.rows << "/" << row.stored;
  }
}

class LedgerTableTest : public ::testing::Test {
 protected:
  // Qt needs its application object before the first widget is built, the labels of rowsOf
  // included.
  void SetUp() override { testing::ensureWidgetApplication(); }
};

TEST_F(LedgerTableTest, OnePageShowsNoPageLine) {
  LedgerTable empty({QStringLiteral("Name")}, {});
  EXPECT_EQ(empty.table()->rowCount(), 0);
  EXPECT_EQ(empty.pageLabel(), nullptr);
  LedgerTable full({QStringLiteral("Name")}, rowsOf(25));
  EXPECT_EQ(full.table()->rowCount(), 25);
  EXPECT_EQ(full.pageLabel(), nullptr);
}

TEST_F(LedgerTableTest, PagerMovesBetweenPages) {
  LedgerTable table({QStringLiteral("Name")}, rowsOf(26));
  ASSERT_NE(table.pageLabel(), nullptr);
  EXPECT_EQ(table.pageLabel()->text(), QStringLiteral("Page 1 / 2 \u00b7 26 entries"));
  EXPECT_FALSE(table.previousButton()->isEnabled());
  EXPECT_TRUE(table.nextButton()->isEnabled());
  table.nextButton()->click();
  testing::settleEvents();
  EXPECT_EQ(table.pageLabel()->text(), QStringLiteral("Page 2 / 2 \u00b7 26 entries"));
  EXPECT_EQ(table.table()->rowCount(), 1);
  EXPECT_TRUE(table.previousButton()->isEnabled());
  EXPECT_FALSE(table.nextButton()->isEnabled());
}

// 80 rows make four pages, and two clicks store index 2. After the cut to 30 rows that index stays
// stored while index 1 is shown. Previous counts from the shown page and lands on 0; counting from
// the stored one would stay on page 2.
TEST_F(LedgerTableTest, ShorterRowsShowTheClampedPageAndPreviousGoesBackFromIt) {
  LedgerTable table({QStringLiteral("Name")}, rowsOf(80));
  table.nextButton()->click();
  table.nextButton()->click();
  testing::settleEvents();
  EXPECT_EQ(table.storedPageIndex(), 2);
  table.setRows(rowsOf(30));
  testing::settleEvents();
  EXPECT_EQ(table.storedPageIndex(), 2);
  EXPECT_EQ(table.pageLabel()->text(), QStringLiteral("Page 2 / 2 \u00b7 30 entries"));
  EXPECT_EQ(table.table()->rowCount(), 5);
  table.previousButton()->click();
  testing::settleEvents();
  EXPECT_EQ(table.pageLabel()->text(), QStringLiteral("Page 1 / 2 \u00b7 30 entries"));
}

}  // namespace
}  // namespace carvelo
