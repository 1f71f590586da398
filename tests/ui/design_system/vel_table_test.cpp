/*
 * Checks a table that is a scrolling grid on the desktop and a stack of boxes on mobile. Cells are
 * widgets or plain texts; on the desktop the texts are painted by the grid without a label of
 * their own. The tests show a table in a resizable surrounding, change its width, presentation or
 * rows, and let events settle before they look at geometry, painted texts or accessibility. Row
 * indexes in the table's own methods start at the first data row, while row 0 of the grid layout
 * is the heading, so data row r lies in grid row r + 1.
 */
#include "ui/design_system/vel_table.h"

#include "core/support/errors.h"
#include "design_test_support.h"

#include <QAccessible>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace carvelo {
namespace vel_table_test {

// The labels have no parent until a table takes them. Their texts name row and column, so a test
// can find a given cell again.
QList<QList<QWidget*>> textRows(int rows, int columns) {
  QList<QList<QWidget*>> result;
  for (int r = 0; r < rows; ++r) {
    QList<QWidget*> row;
    for (int c = 0; c < columns; ++c) row << new QLabel(QStringLiteral("r%1c%2").arg(r).arg(c));
    result << row;
  }
  return result;
}

// The last title is a numeric one, which makes column 2 right-aligned without further settings.
const QStringList kTitles{QStringLiteral("Medicine"), QStringLiteral("Batch"), QStringLiteral("Amount")};

TEST(VelTableTest, OnlyAmountAndRemainingAreNumeric) {
  // The title must match exactly: another case or a trailing space makes the column an ordinary
  // one.
  const std::pair<const char*, bool> cases[] = {
      {"Amount", true}, {"Remaining", true}, {"amount", false}, {"Total", false}, {"Amount ", false}};
  for (const auto& [title, numeric] : cases) EXPECT_EQ(isNumericColumn(QString::fromLatin1(title)), numeric) << title;
}

TEST(VelTableTest, ARowWithTheWrongNumberOfCellsIsRefused) {
  testing::ensureApplication();
  // Rows of two cells meet three titles, and the constructor throws.
  EXPECT_THROW(VelTable(kTitles, textRows(2, 2), 600), ArgumentError);
}

TEST(VelTableTest, HeadingAndRowHeightsFollowTheTextScale) {
  testing::Surroundings surroundings(false, 1.5);
  auto* table = new VelTable(kTitles, textRows(2, 3), 300);
  surroundings.show(table, 900);
  auto* grid = qobject_cast<QGridLayout*>(table->table()->layout());
  ASSERT_NE(grid, nullptr);
  // The heading is exactly 60, that is 40 x 1.5. Data rows have a lower bound of 48 x 1.5 = 72 and
  // may grow with their contents.
  EXPECT_EQ(grid->cellRect(0, 0).height(), 60);
  EXPECT_GE(grid->cellRect(1, 0).height(), 72);
  EXPECT_GE(grid->cellRect(2, 0).height(), 72);
  // The numeric column is right-aligned, the others start-aligned.
  EXPECT_TRUE(grid->itemAtPosition(1, 2)->alignment() & Qt::AlignRight);
  EXPECT_TRUE(grid->itemAtPosition(1, 0)->alignment() & Qt::AlignLeft);
}

TEST(VelTableTest, ACellGetsTheWidthItAsksForEvenWhenItsMinimumIsSmaller) {
  testing::Surroundings surroundings;
  QList<QList<QWidget*>> rows = textRows(1, 3);
  // A themed button: its explicit minimum is shorter than its text.
  auto* button = new QPushButton(QStringLiteral("A rather long action label"));
  // The explicit minimum overrides the one Qt would derive from the text. A table that went by
  // minimums alone would squeeze the button to 20 pixels.
  button->setMinimumWidth(20);
  // The label was never given to a table and has no parent, so it has to be deleted by hand before
  // its place is taken.
  delete rows[0][2];
  rows[0][2] = button;
  auto* table = new VelTable(kTitles, rows, 200);
  surroundings.show(table, 260);
  EXPECT_GE(button->width(), button->sizeHint().width());
  EXPECT_TRUE(table->isOverflowing()) << "the table scrolls instead of cutting the cell";
}

TEST(VelTableTest, HintAppearsWhileTheTableOverflowsAfterTheNextFrame) {
  testing::Surroundings surroundings;
  // The minimum of 1100 exceeds the view of 900, so the table keeps 1100 and scrolls. At 1300
  // there is room to spare and it stretches to fill the view.
  auto* table = new VelTable(kTitles, textRows(3, 3), 1100);
  surroundings.show(table, 900);
  EXPECT_TRUE(table->isOverflowing());
  EXPECT_TRUE(table->overflowHint()->isVisible());
  EXPECT_EQ(table->overflowHint()->text(), QStringLiteral("Scroll horizontally for more columns \u2194"));
  EXPECT_EQ(table->table()->width(), 1100);

  surroundings.resize(1300);
  // The hint follows a change of width later, not within the resize itself, so events must run
  // first.
  testing::settle();
  EXPECT_FALSE(table->isOverflowing());
  EXPECT_FALSE(table->overflowHint()->isVisible());
  EXPECT_EQ(table->table()->width(), 1300);
}

TEST(VelTableTest, CellsWiderThanTheMinimumScrollInsteadOfBeingCut) {
  testing::Surroundings surroundings;
  QList<QList<QWidget*>> rows = textRows(1, 3);
  // One cell alone needs more than the table's minimum of 300 and the view of 600, so the contents
  // decide the width here.
  rows[0][1]->setMinimumWidth(900);
  auto* table = new VelTable(kTitles, rows, 300);
  surroundings.show(table, 600);
  EXPECT_GE(rows[0][1]->width(), 900);
  EXPECT_GE(table->table()->width(), table->table()->layout()->minimumSize().width());
  EXPECT_TRUE(table->isOverflowing());
}

TEST(VelTableTest, MobileShowsOneBoxPerRowAndNothingWithoutRows) {
  testing::Surroundings surroundings(true);
  auto* empty = new VelTable(kTitles, QList<QList<QWidget*>>{}, 1100);
  surroundings.show(empty, 360);
  // Without rows the mobile form takes no height at all, and it has no scroll area in either case.
  EXPECT_EQ(empty->heightForWidth(360), 0);
  EXPECT_EQ(empty->scrollArea(), nullptr);

  auto* table = new VelTable(kTitles, textRows(2, 3), 1100);
  surroundings.show(table, 360);
  EXPECT_EQ(table->scrollArea(), nullptr);
  // Titles sit in a 30 % slot; the cell fills the rest after 8 points.
  QLabel* first = nullptr;
  // The mobile form has no grid to ask for a position, so the cell is found by its text.
  for (QLabel* label : table->findChildren<QLabel*>()) {
    if (label->text() == QStringLiteral("r0c0")) first = label;
  }
  ASSERT_NE(first, nullptr);
  const int lineWidth = first->parentWidget()->width();
  EXPECT_EQ(first->geometry().left(), static_cast<int>(lineWidth * 0.3) + 8);
}

TEST(VelTableTest, CellsSurviveAChangeOfPresentation) {
  testing::Surroundings surroundings;
  auto rows = textRows(1, 3);
  // The pointer turns null if a rebuild deletes the cell. The caller's widgets must move to the
  // new layout in both directions, so the presentation is switched there and back.
  QPointer<QWidget> cell = rows[0][1];
  auto* table = new VelTable(kTitles, rows, 400);
  surroundings.show(table, 600);
  surroundings.marker()->setMobile(true);
  testing::settle();
  // Stops the test before a deleted cell is used below.
  ASSERT_FALSE(cell.isNull());
  EXPECT_TRUE(table->isAncestorOf(cell));
  EXPECT_EQ(table->scrollArea(), nullptr);
  surroundings.marker()->setMobile(false);
  testing::settle();
  ASSERT_FALSE(cell.isNull());
  EXPECT_NE(table->scrollArea(), nullptr);
}

TEST(VelTableTest, TextCellsArePaintedMeasuredAndReadWithoutWidgets) {
  testing::Surroundings surroundings;
  const QString wide = QStringLiteral("Amoxicillin 500 mg capsules, strip of ten");
  // The first row mixes texts with a button and the second is all text, so the last column holds
  // both kinds of cell.
  QList<QList<VelTableCell>> rows{{wide, QStringLiteral("B-01"), new QPushButton(QStringLiteral("Open"))},
                                  {QStringLiteral("Cetirizine"), QStringLiteral("B-02"), QStringLiteral("NPR 12.50")}};
  auto* table = new VelTable(kTitles, rows, 300);
  surroundings.show(table, 900);
  // Headings may still be labels, so the search goes by the batch codes, which occur only in text
  // cells.
  for (QLabel* label : table->table()->findChildren<QLabel*>()) {
    EXPECT_FALSE(label->text().startsWith(QStringLiteral("B-0"))) << "a text cell is no label";
  }
  ASSERT_NE(table->cellText(0, 0), nullptr);
  EXPECT_EQ(*table->cellText(0, 0), wide);
  // A null result marks a widget cell, so callers have to check before they read the text.
  EXPECT_EQ(table->cellText(0, 2), nullptr);

  // The column is as wide as its widest text, and a numeric text stands right.
  QGridLayout* grid = table->table()->grid();
  EXPECT_GE(grid->cellRect(1, 0).width(), table->table()->fontMetrics().horizontalAdvance(wide));
  // Grid row 2 is the second data row. A painted text is a layout item without a widget, and the
  // cast tells it from an ordinary one.
  const auto* amount = dynamic_cast<const PaintedText*>(grid->itemAtPosition(2, 2));
  ASSERT_NE(amount, nullptr);
  EXPECT_TRUE(amount->alignment() & Qt::AlignRight);
  // The item fills the whole cell and the alignment places the text within it, so the rectangles
  // are equal although the text stands right.
  EXPECT_EQ(amount->geometry(), grid->cellRect(2, 2));

  // Screen readers find the texts after the widget cells.
  QAccessibleInterface* access = QAccessible::queryAccessibleInterface(table->table());
  ASSERT_NE(access, nullptr);
  QStringList read;
  for (int i = 0; i < access->childCount(); ++i) read.append(access->child(i)->text(QAccessible::Name));
  EXPECT_TRUE(read.contains(wide));
  EXPECT_TRUE(read.contains(QStringLiteral("NPR 12.50")));
  EXPECT_TRUE(read.contains(QStringLiteral("Open")));
  QAccessibleInterface* last = access->child(access->childCount() - 1);
  // Index and child must agree in both directions, also for painted texts, which have no widget
  // behind them.
  EXPECT_EQ(access->indexOfChild(last), access->childCount() - 1);
  EXPECT_EQ(last->role(), QAccessible::StaticText);
}

TEST(VelTableTest, RowsOfTheSameShapeGoIntoTheTableInPlace) {
  testing::Surroundings surroundings;
  auto* kept = new QPushButton(QStringLiteral("Open"));
  // This button is left out of the new rows, and the pointer shows that the table deletes it. The
  // other one is given again and must survive.
  QPointer<QPushButton> replaced = new QPushButton(QStringLiteral("Edit"));
  auto* table =
      new VelTable(kTitles,
                   QList<QList<VelTableCell>>{{QStringLiteral("Amoxicillin"), QStringLiteral("B-01"), kept},
                                              {QStringLiteral("Cetirizine"), QStringLiteral("B-02"), replaced}},
                   300);
  QList<int> opened;
  table->setRowActivation([&](int row) { opened.append(row); });
  surroundings.show(table, 900);
  TableGrid* grid = table->table();
  QScrollArea* scroll = table->scrollArea();
  // Chooses a row beforehand, so that the Enter at the end can show that new rows clear the
  // choice.
  grid->setCurrentRow(1);
  auto* added = new QPushButton(QStringLiteral("Return"));
  const QString wide = QStringLiteral("Paracetamol 500 mg tablets, strip of fifteen");
  // Same number of rows and the same kind of cell in each place, so the grid can be kept and just
  // its contents exchanged.
  table->setRows({{wide, QStringLiteral("B-07"), kept}, {QStringLiteral("Zinc"), QStringLiteral("B-08"), added}});
  testing::settle();

  EXPECT_EQ(table->table(), grid) << "the grid, headings and scroll area stay";
  EXPECT_EQ(table->scrollArea(), scroll);
  EXPECT_EQ(table->cellWidget(0, 2), kept);
  EXPECT_EQ(grid->grid()->itemAtPosition(1, 2)->widget(), kept);
  EXPECT_EQ(grid->grid()->itemAtPosition(2, 2)->widget(), added);
  EXPECT_TRUE(added->isVisible());
  EXPECT_TRUE(replaced.isNull()) << "a widget no longer given goes";
  ASSERT_NE(table->cellText(0, 0), nullptr);
  EXPECT_EQ(*table->cellText(0, 0), wide);
  const QStringList painted = testing::paintedTableTexts(table);
  EXPECT_TRUE(painted.contains(wide));
  EXPECT_TRUE(painted.contains(QStringLiteral("B-08")));
  // The painted output is checked as well, since the old text could remain on screen even though
  // cellText() already gives the new one.
  EXPECT_FALSE(painted.contains(QStringLiteral("Amoxicillin")));
  EXPECT_GE(grid->grid()->cellRect(1, 0).width(), grid->fontMetrics().horizontalAdvance(wide))
      << "the column widens to its new text";
  QTest::keyClick(grid, Qt::Key_Enter);
  EXPECT_TRUE(opened.isEmpty()) << "no new row is chosen yet";
}

TEST(VelTableTest, RowsOfAnotherShapeBuildTheTableAgain) {
  testing::Surroundings surroundings;
  auto* kept = new QPushButton(QStringLiteral("Open"));
  auto* table =
      new VelTable(kTitles, QList<QList<VelTableCell>>{{QStringLiteral("A"), QStringLiteral("B-01"), kept}}, 300);
  surroundings.show(table, 900);
  // The case with a text in the button's place has to stay last. It no longer passes kept, and a
  // widget that is dropped may be deleted, while the start of a further round would use it again.
  const struct {
    const char* why;
    QList<QList<VelTableCell>> rows;
  } cases[] = {
      {"a row more",
       {{QStringLiteral("A"), QStringLiteral("B-01"), kept},
        {QStringLiteral("B"), QStringLiteral("B-02"), QStringLiteral("x")}}},
      {"a text where a widget was", {{QStringLiteral("A"), QStringLiteral("B-01"), QStringLiteral("x")}}},
  };
  for (const auto& shape : cases) {
    // Goes back to the one-row shape, so that each case differs from its start in just one way.
    table->setRows({{QStringLiteral("A"), QStringLiteral("B-01"), kept}});
    testing::settle();
    const QPointer<TableGrid> grid = table->table();
    table->setRows(shape.rows);
    testing::settle();
    EXPECT_TRUE(grid.isNull()) << shape.why;
    EXPECT_NE(table->table(), nullptr) << shape.why;
    EXPECT_EQ(table->rowCount(), shape.rows.size()) << shape.why;
    // The text x occurs only in the new rows, so finding it painted proves that the rebuilt grid
    // shows them.
    EXPECT_TRUE(testing::paintedTableTexts(table).contains(QStringLiteral("x"))) << shape.why;
  }
  // The last case left one row. One cell for three titles is refused before the rows change, so
  // the count is still 1.
  EXPECT_THROW(table->setRows({{QStringLiteral("A")}}), ArgumentError);
  EXPECT_EQ(table->rowCount(), 1) << "refused rows leave the shown ones";
}

TEST(VelTableTest, RightAlignedColumnsArePaintedAtTheirRightEdgeHeadingAndCells) {
  testing::Surroundings surroundings;
  const QStringList titles{QStringLiteral("Date"), QStringLiteral("Units"), QStringLiteral("Amount"),
                           QStringLiteral("Note")};
  // The Units column holds a text and a label, so both kinds of cell are checked against the same
  // edge.
  QList<QList<VelTableCell>> rows{
      {QStringLiteral("09 Nov 2026"), QStringLiteral("12"), QStringLiteral("NPR 12.50"), QStringLiteral("Paid")},
      {QStringLiteral("10 Nov 2026"), new QLabel(QStringLiteral("3")), QStringLiteral("NPR 1.00"),
       QStringLiteral("Credit")}};
  // Date and Units are named; Amount is numeric by its title.
  auto* table = new VelTable(titles, rows, 300, {0, 1});
  surroundings.show(table, 900);
  const testing::PaintedTable painted(table);
  for (int column = 0; column < titles.size(); ++column) {
    const bool right = column < 3;
    EXPECT_EQ(table->columnAlignment(column), (right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    // Runs to rowCount() inclusive because painted row 0 is the heading.
    for (int row = 0; row <= table->rowCount(); ++row) {
      SCOPED_TRACE(::testing::Message() << titles.at(column).toStdString() << ", row " << row);
      const std::optional<testing::PaintedTable::Ink> ink = painted.ink(row, column);
      ASSERT_TRUE(ink);
      // The column is far wider than its texts: only one edge meets the ink.
      ASSERT_GT(ink->cell.width(), ink->right - ink->left + 40);
      if (right) {
        // Glyphs seldom reach the edge of their box, so 3 pixels of slack are allowed.
        EXPECT_GE(ink->right, ink->cell.right() - 3);
      } else {
        EXPECT_LE(ink->left, ink->cell.left() + 3);
      }
    }
  }

  // Beside its title on a phone, a text of a named column keeps to the right.
  surroundings.marker()->setMobile(true);
  testing::settle();
  QStringList right;
  QStringList left;
  for (QLabel* label : table->findChildren<QLabel*>()) {
    // Titles are labels too in the mobile form and are left out, so that just the cells are sorted
    // by side.
    if (titles.contains(label->text())) continue;
    (label->alignment() & Qt::AlignRight ? right : left).append(label->text());
  }
  // The order in which the labels are found does not matter here, so both lists are sorted before
  // they are compared.
  right.sort();
  left.sort();
  // Only texts of the columns named to the table keep to the right. Amounts, right-aligned in the
  // grid by their title, stand left here.
  EXPECT_EQ(right, (QStringList{"09 Nov 2026", "10 Nov 2026", "12"}));
  EXPECT_EQ(left, (QStringList{"3", "Credit", "NPR 1.00", "NPR 12.50", "Paid"})) << "a widget cell is the caller's";
}

// Rows of a text, a code and a button, the button last.
QList<QList<VelTableCell>> rowsWithButtons(int count, QList<QPushButton*>& buttons) {
  QList<QList<VelTableCell>> rows;
  for (int r = 0; r < count; ++r) {
    auto* button = new QPushButton(QStringLiteral("Open"));
    // The same pointers go into the rows and into this list, so a test can still reach the buttons
    // once the table holds them.
    buttons.append(button);
    rows.append({QStringLiteral("Medicine %1").arg(r), QStringLiteral("B-%1").arg(r), button});
  }
  return rows;
}

TEST(VelTableTest, APinnedLastColumnStaysInViewWhileTheOthersScrollBeneathIt) {
  testing::Surroundings surroundings;
  QList<QPushButton*> buttons;
  auto* table = new VelTable(kTitles, rowsWithButtons(3, buttons), 1100);
  table->pinLastColumn();
  surroundings.show(table, 600);
  ASSERT_TRUE(table->isOverflowing());
  TableGrid* grid = table->table();
  QWidget* viewport = table->scrollArea()->viewport();
  QLabel* heading = nullptr;
  for (QLabel* label : grid->findChildren<QLabel*>()) {
    if (label->text() == kTitles.last()) heading = label;
  }
  ASSERT_NE(heading, nullptr);
  // The heading of the pinned column has to move together with its cells, so it is checked with
  // them.
  QList<QWidget*> pinned{heading};
  for (QPushButton* button : buttons) pinned.append(button);
  const auto expectInView = [&](const char* when) {
    for (QWidget* cell : pinned) {
      // Positions are taken relative to the viewport, which is what the user sees. Within the grid
      // the place of a pinned cell changes as the table scrolls.
      const QRect place(cell->mapTo(viewport, QPoint(0, 0)), cell->size());
      EXPECT_GE(place.left(), 0) << when;
      EXPECT_LE(place.right(), viewport->width() - 1) << when;
      // childAt() returns the topmost child at a point, so another cell lying over the pinned one
      // would be found here.
      EXPECT_EQ(grid->childAt(cell->geometry().center()), cell) << when << ": on top of the cells beneath";
    }
  };
  expectInView("at the start");
  // A negative shift moves the column left of its own place. With 1100 of table in a view of 600
  // it makes up for about 500 pixels at the start.
  EXPECT_LT(grid->pinnedShift(), 0);

  QScrollBar* bar = table->scrollArea()->horizontalScrollBar();
  bar->setValue(bar->maximum() / 2);
  testing::settle();
  expectInView("half way");
  bar->setValue(bar->maximum());
  testing::settle();
  expectInView("at the end");
  EXPECT_EQ(grid->pinnedShift(), 0) << "scrolled to its own place";

  // Back at the start, where the shift is largest, the resize must work out a new and smaller one.
  bar->setValue(0);
  surroundings.resize(800);
  testing::settle();
  expectInView("in a wider window");
  surroundings.resize(1300);
  testing::settle();
  EXPECT_FALSE(table->isOverflowing());
  EXPECT_EQ(grid->pinnedShift(), 0) << "room for every column: nothing moves";

  int clicks = 0;
  QObject::connect(buttons.first(), &QPushButton::clicked, [&] { ++clicks; });
  // Narrow again, the column has to be pinned anew after a state without any shift.
  surroundings.resize(600);
  testing::settle();
  QTest::mouseClick(buttons.first(), Qt::LeftButton);
  EXPECT_EQ(clicks, 1) << "a pinned action still answers";
}

TEST(VelTableTest, RowsOpenOnAClickAndOnEnterAfterTheArrowKeys) {
  testing::Surroundings surroundings;
  QList<QPushButton*> buttons;
  QList<QList<VelTableCell>> rows = rowsWithButtons(3, buttons);
  auto* note = new QLabel(QStringLiteral("note"));
  // The cell replaced here is a plain text, so no widget has to be deleted first.
  rows[2][1] = note;
  auto* table = new VelTable(kTitles, rows, 300);
  QList<int> opened;
  table->setRowActivation([&](int row) { opened.append(row); });
  surroundings.show(table, 900);
  TableGrid* grid = table->table();
  EXPECT_EQ(grid->focusPolicy(), Qt::StrongFocus) << "the keyboard reaches the rows";

  int clicks = 0;
  QObject::connect(buttons.first(), &QPushButton::clicked, [&] { ++clicks; });
  // Grid row 2 is data row 1. The click on grid row 0 hits the heading and must add nothing, and
  // the label lies in data row 2, hence 1 and 2 below.
  QTest::mouseClick(grid, Qt::LeftButton, {}, grid->grid()->cellRect(2, 0).center());
  QTest::mouseClick(grid, Qt::LeftButton, {}, grid->grid()->cellRect(0, 0).center());
  QTest::mouseClick(note, Qt::LeftButton);
  QTest::mouseClick(buttons.first(), Qt::LeftButton);
  EXPECT_EQ(opened, (QList<int>{1, 2})) << "a painted cell and a label open their row; the heading nothing";
  EXPECT_EQ(clicks, 1) << "a button in a row keeps its own click";

  opened.clear();
  // The clicks may have chosen a row, and -1 clears that choice, so the keys start from none.
  grid->setCurrentRow(-1);
  QTest::keyClick(grid, Qt::Key_Enter);
  EXPECT_TRUE(opened.isEmpty()) << "no row chosen yet";
  // From no choice, Down goes to row 0 and then to 1, which Return opens.
  for (Qt::Key key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Return}) QTest::keyClick(grid, key);
  // Three steps up from row 1 stop at row 0 instead of wrapping round or leaving the rows.
  for (Qt::Key key : {Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Enter}) QTest::keyClick(grid, key);
  // End goes to row 2, the last one, and Down stays there.
  for (Qt::Key key : {Qt::Key_End, Qt::Key_Down, Qt::Key_Enter}) QTest::keyClick(grid, key);
  EXPECT_EQ(opened, (QList<int>{1, 0, 2}));
}

}  // namespace vel_table_test
}  // namespace carvelo
