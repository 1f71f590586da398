/*
 * Checks a table that shows a model 25 rows at a time, from the page arithmetic to the building of
 * cells and controls. Model changes and page turns are gathered and built later from the event
 * loop, so the tests settle events before reading the result, or ask for the waiting page
 * directly. Controls come from a callback that receives the model row and the column. With a
 * refill function they are reused from page to page, and with buildWhenSeen a page is not built
 * until it is in view.
 */
#include "ui/design_system/paged_table.h"

#include "ui/app/widget_test_support.h"
#include "ui/design_system/vel_table.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace carvelo {
namespace paged_table_test {

// One text column of `count` rows.
void fill(QStandardItemModel& model, int count) {
  // Clearing also drops the columns, so the count is set again. Each appended row signals a
  // change, which makes a refill a burst of signals for an attached table.
  model.clear();
  model.setColumnCount(1);
  for (int i = 0; i < count; ++i) model.appendRow(new QStandardItem(QString::number(i)));
}

TEST(LedgerPageWindowTest, PagesAndClamping) {
  const struct {
    int rows, stored, pages, shown, first, count;
  } cases[] = {
      {0, 0, 0, 0, 0, 0},   {0, 3, 0, 0, 0, 0},   {25, 0, 1, 0, 0, 25},  {26, 0, 2, 0, 0, 25},
      {26, 1, 2, 1, 25, 1}, {30, 2, 2, 1, 25, 5}, {75, 2, 3, 2, 50, 25}, {76, -1, 4, 0, 0, 25},
  };
  // The stored page is clamped to the pages there are. For 30 rows and stored page 2 there are two
  // pages, so page 1 is shown, starting at row 1 * 25 = 25 with 30 - 25 = 5 rows. A stored -1
  // becomes 0, and no rows give zero throughout.
  for (const auto& row : cases) {
    const PageWindow window = pageWindow(row.rows, row.stored);
    EXPECT_EQ(window.pages, row.pages) << row.rows << "/" << row.stored;
    EXPECT_EQ(window.shown, row.shown) << row.rows << "/" << row.stored;
    EXPECT_EQ(window.first, row.first) << row.rows << "/" << row.stored;
    EXPECT_EQ(window.count, row.count) << row.rows << "/" << row.stored;
  }
}

class LedgerTableTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureWidgetApplication(); }
};

TEST_F(LedgerTableTest, OnePageShowsNoPageLine) {
  QStandardItemModel none;
  PagedTable empty({QStringLiteral("Name")}, &none);
  EXPECT_EQ(empty.table()->rowCount(), 0);
  // The page line does not exist at all with a single page, so callers must expect null here.
  EXPECT_EQ(empty.pageLabel(), nullptr);
  QStandardItemModel rows;
  fill(rows, 25);
  PagedTable full({QStringLiteral("Name")}, &rows);
  EXPECT_EQ(full.table()->rowCount(), 25);
  EXPECT_EQ(full.pageLabel(), nullptr);
}

TEST_F(LedgerTableTest, PagerMovesBetweenPages) {
  QStandardItemModel rows;
  fill(rows, 26);
  PagedTable table({QStringLiteral("Name")}, &rows);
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

TEST_F(LedgerTableTest, ShorterRowsShowTheClampedPageAndPreviousGoesBackFromIt) {
  QStandardItemModel rows;
  fill(rows, 80);
  PagedTable table({QStringLiteral("Name")}, &rows);
  // 80 rows make four pages; both clicks count although no events run between them.
  table.nextButton()->click();
  table.nextButton()->click();
  testing::settleEvents();
  EXPECT_EQ(table.storedPageIndex(), 2);
  fill(rows, 30);
  testing::settleEvents();
  // The stored page stays at 2 while the table shows the last page there is, index 1.
  EXPECT_EQ(table.storedPageIndex(), 2);
  EXPECT_EQ(table.pageLabel()->text(), QStringLiteral("Page 2 / 2 \u00b7 30 entries"));
  EXPECT_EQ(table.table()->rowCount(), 5);
  // Goes back from the shown page: 1 - 1 = 0. Counting from the stored 2 would give 1 and leave
  // the same page on screen.
  table.previousButton()->click();
  testing::settleEvents();
  EXPECT_EQ(table.pageLabel()->text(), QStringLiteral("Page 1 / 2 \u00b7 30 entries"));
}

TEST_F(LedgerTableTest, AWaitingPageIsBuiltOnRequestAndOnlyOnce) {
  QStandardItemModel rows;
  fill(rows, 3);
  // Declared before the table because the callback below holds a reference to it.
  int asked = 0;
  PagedTable table({QStringLiteral("Name"), QStringLiteral("Action")}, &rows, [&](int, int column) -> QWidget* {
    if (column != 1) return nullptr;
    ++asked;
    return new QPushButton(QStringLiteral("Open"));
  });
  fill(rows, 30);
  EXPECT_EQ(table.table()->rowCount(), 3) << "the burst is not over yet";
  // Builds at once what would otherwise wait for the event loop.
  table.buildPendingPage();
  EXPECT_EQ(table.table()->rowCount(), 25);
  EXPECT_EQ(table.pageLabel()->text(), QStringLiteral("Page 1 / 2 \u00b7 30 entries"));
  // The same table object and the same count of controls afterwards show that nothing was built
  // twice.
  VelTable* built = table.table();
  const int controls = asked;
  testing::settleEvents();
  EXPECT_EQ(table.table(), built) << "the queued build finds nothing left to do";
  EXPECT_EQ(asked, controls);
  table.buildPendingPage();
  EXPECT_EQ(table.table(), built);
}

TEST_F(LedgerTableTest, OnlyTheShownPageGetsCellsAndControls) {
  QStandardItemModel rows;
  fill(rows, 150000);
  int asked = 0;
  PagedTable table({QStringLiteral("Name"), QStringLiteral("Action")}, &rows, [&](int row, int column) -> QWidget* {
    // Null leaves the cell to the model's text; only the action column gets a widget.
    if (column != 1) return nullptr;
    ++asked;
    return new QPushButton(QStringLiteral("Open %1").arg(row));
  });
  EXPECT_EQ(asked, 25) << "controls for the 25 shown rows only";
  EXPECT_LT(table.findChildren<QLabel*>().size(), 40) << "texts of the page, its titles and the page line";
  table.nextButton()->click();
  testing::settleEvents();
  // No refill function is set here, so the second page asks for 25 new controls.
  EXPECT_EQ(asked, 50);
  EXPECT_TRUE(table.findChild<QPushButton*>() != nullptr);
  QStringList shown;
  for (QPushButton* button : table.table()->findChildren<QPushButton*>()) shown.append(button->text());
  // The callback gets the row in the model, not on the page, so the second page starts at 25.
  EXPECT_TRUE(shown.contains(QStringLiteral("Open 25")));

  // Page two holds model rows 25 to 49.
  rows.item(30)->setText(QStringLiteral("changed"));  // on the shown page
  testing::settleEvents();
  EXPECT_TRUE(testing::paintedTableTexts(&table).contains(QStringLiteral("changed")));
}

TEST_F(LedgerTableTest, ANewPageRefillsTheControlsOfThePageBefore) {
  QStandardItemModel rows;
  fill(rows, 60);
  int made = 0;
  PagedTable table({QStringLiteral("Name"), QStringLiteral("Action")}, &rows, [&](int row, int column) -> QWidget* {
    if (column != 1) return nullptr;
    ++made;
    return new QPushButton(QStringLiteral("Open %1").arg(row));
  });
  // Set after the constructor has built the first page, so those 25 controls come from the maker
  // and later pages can reuse them. Returning false says that the control was not refilled. The
  // cast relies on the maker creating nothing but push buttons.
  table.setRefill([](QWidget* control, int row, int column) {
    if (column != 1) return false;
    static_cast<QPushButton*>(control)->setText(QStringLiteral("Open %1").arg(row));
    return true;
  });
  ASSERT_EQ(made, 25);
  VelTable* shown = table.table();
  QWidget* first = shown->cellWidget(0, 1);

  table.nextButton()->click();
  testing::settleEvents();
  EXPECT_EQ(made, 25) << "the page took the controls it had";
  EXPECT_EQ(table.table(), shown);
  // The cell is addressed by its row on the page, so the same button now stands for model row 25.
  EXPECT_EQ(table.table()->cellWidget(0, 1), first);
  EXPECT_EQ(static_cast<QPushButton*>(first)->text(), QStringLiteral("Open 25"));
  EXPECT_TRUE(testing::paintedTableTexts(&table).contains(QStringLiteral("25")));
  EXPECT_EQ(table.pageLabel()->text(), QStringLiteral("Page 2 / 3 \u00b7 60 entries"));

  table.nextButton()->click();
  testing::settleEvents();
  EXPECT_EQ(table.table()->rowCount(), 10);
  EXPECT_EQ(made, 25) << "a shorter page takes as many as it needs";
  // 60 - 50 = 10 rows are left, and the last, page row 9, is model row 59.
  EXPECT_EQ(static_cast<QPushButton*>(table.table()->cellWidget(9, 1))->text(), QStringLiteral("Open 59"));
}

TEST_F(LedgerTableTest, APageBelowTheFoldIsBuiltWhenScrolledIntoView) {
  QStandardItemModel rows;
  fill(rows, 30);
  int asked = 0;
  QScrollArea area;
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  auto* above = new QWidget;
  // Pushes the table well below the 400-tall view, so it starts out of sight.
  above->setFixedHeight(2000);
  column->addWidget(above);
  auto* table = new PagedTable({QStringLiteral("Name"), QStringLiteral("Action")}, &rows,
                               [&](int, int column) -> QWidget* {
                                 if (column != 1) return nullptr;
                                 ++asked;
                                 return new QPushButton(QStringLiteral("Open"));
                               },
                               {.buildWhenSeen = true});
  column->addWidget(table);
  area.setWidget(content);
  area.setWidgetResizable(true);
  area.resize(600, 400);
  area.show();
  testing::settleEvents();
  // There is no table until the page is seen, so table() may be null in this mode.
  EXPECT_EQ(table->table(), nullptr);
  EXPECT_EQ(asked, 0);
  // Room for 25 rows is reserved in advance; otherwise the scroll range would jump when the page
  // is built.
  EXPECT_GT(table->height(), 25 * 48) << "the page's room is held";

  area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
  // Paints the new position right away, so the table is seen before events settle.
  area.repaint();
  testing::settleEvents();
  ASSERT_NE(table->table(), nullptr);
  EXPECT_EQ(table->table()->rowCount(), 25);
  EXPECT_EQ(table->pageLabel()->text(), QStringLiteral("Page 1 / 2 \u00b7 30 entries"));
  EXPECT_EQ(asked, 25);

  // A new page waits again until seen.
  area.verticalScrollBar()->setValue(0);
  fill(rows, 40);
  testing::settleEvents();
  // The old page is dropped when the rows change out of view, rather than left showing outdated
  // rows.
  EXPECT_EQ(table->table(), nullptr);
  area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
  area.repaint();
  testing::settleEvents();
  ASSERT_NE(table->table(), nullptr);
  EXPECT_EQ(table->pageLabel()->text(), QStringLiteral("Page 1 / 2 \u00b7 40 entries"));
}

}  // namespace paged_table_test
}  // namespace carvelo
