/*
 * Checks a table that keeps its texts apart from its rows: addText() hands out an index, and
 * append() takes one text index per column, pointers to ids, and the row's amounts. own() stores a
 * string in the table and returns a pointer that can serve as an id. The tests read rows back,
 * drop the last one, and add many texts to show that an earlier string doesn't move.
 */
#include "core/queries/record_table.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace carvelo;

namespace record_table_test {

QStringList cellsOf(const RecordTable& table, qsizetype row) {
  QStringList cells;
  for (qsizetype column = 0; column < table.columns(); ++column) cells.append(table.cell(row, column));
  return cells;
}

TEST(RecordTable, RowsReadBackTheirCellsIdsAndAmounts) {
  const QString kept = QStringLiteral("kept by the caller");
  const QString id = QStringLiteral("row-1");
  RecordTable table(2, 1);
  const std::uint32_t shared = table.addText(&kept);
  const std::uint32_t made = table.addText(QStringLiteral("made"));
  table.append({shared, made}, {&id}, {7});
  // Both cells share one text index. Ids left out, as in row 0, and nullptr entries, as here, both
  // read back as null.
  table.append({made, made}, {table.own(QStringLiteral("row-2")), &id, nullptr, &id, nullptr}, {-3});

  ASSERT_EQ(table.size(), 2);
  EXPECT_EQ(cellsOf(table, 0), (QStringList{kept, "made"}));
  EXPECT_EQ(cellsOf(table, 1), (QStringList{"made", "made"}));
  EXPECT_EQ(std::vector<std::uint32_t>(table.cells(1).begin(), table.cells(1).end()),
            (std::vector<std::uint32_t>{made, made}));
  EXPECT_EQ(table.text(shared).constData(), kept.constData()) << "a kept text is not copied";
  const struct {
    qsizetype row;
    RecordTable::IdField field;
    const char* id;  // null: none
  } ids[] = {
      {0, RecordTable::id, "row-1"},     {0, RecordTable::medicineId, nullptr}, {0, RecordTable::reference, nullptr},
      {1, RecordTable::id, "row-2"},     {1, RecordTable::medicineId, "row-1"}, {1, RecordTable::batchId, nullptr},
      {1, RecordTable::lineId, "row-1"},
  };
  for (const auto& c : ids) {
    const QString* found = table.idOf(c.row, c.field);
    if (c.id == nullptr) {
      EXPECT_EQ(found, nullptr) << c.row << " " << c.field;
    } else {
      ASSERT_NE(found, nullptr) << c.row << " " << c.field;
      EXPECT_EQ(*found, QString::fromLatin1(c.id)) << c.row << " " << c.field;
    }
  }
  EXPECT_EQ(table.amount(0, 0), 7);
  EXPECT_EQ(table.amount(1, 0), -3);
}

TEST(RecordTable, DroppingTheLastRowKeepsTheOthers) {
  RecordTable table(1, 2);
  const std::uint32_t text = table.addText(QStringLiteral("a"));
  table.append({text}, {table.own(QStringLiteral("first"))}, {1, 2});
  table.append({text}, {table.own(QStringLiteral("second"))}, {3, 4});
  table.removeLast();
  // Takes the place of the dropped row, so index 1 now reads third and its second amount is 6, not
  // 4.
  table.append({text}, {table.own(QStringLiteral("third"))}, {5, 6});
  ASSERT_EQ(table.size(), 2);
  EXPECT_EQ(*table.idOf(0, RecordTable::id), QStringLiteral("first"));
  EXPECT_EQ(*table.idOf(1, RecordTable::id), QStringLiteral("third"));
  EXPECT_EQ(table.amount(1, 1), 6);
}

TEST(RecordTable, MadeTextsStayWhereTheyAreAsMoreAreAdded) {
  RecordTable table(1, 0);
  // append() takes ids as pointers, so growth of the text store must not relocate a string already
  // handed out.
  const QString* first = table.own(QStringLiteral("first"));
  for (int i = 0; i < 10000; ++i) table.addText(QString::number(i));
  EXPECT_EQ(*first, QStringLiteral("first"));
  // Indexes run from 0 in the order of the addText() calls; the string from own() isn't counted.
  EXPECT_EQ(table.textCount(), 10000);
  EXPECT_EQ(table.text(9999), QStringLiteral("9999"));
}

}  // namespace record_table_test
