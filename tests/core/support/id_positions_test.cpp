/*
 * Exercises a map from id to list position in three states: built over a list, adopting a ready
 * IdTable, and empty. The first two get a function that reads the id at a position, so the ids
 * must outlive the map; here the function shares ownership of the list. Later additions go through
 * insertIfAbsent, which must not reach copies taken earlier. The helpers build such a map and
 * flatten it for comparison.
 */
#include "core/support/id_positions.h"

#include "core/support/id_table.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace carvelo {
namespace id_positions_test {

IdPositions builtOver(const std::shared_ptr<QStringList>& ids, bool* duplicates = nullptr) {
  // Capturing the shared pointer by value keeps the list alive as long as the function, and the
  // returned reference points into that list.
  return IdPositions::built(
      ids->size(), [ids](qsizetype at) -> const QString& { return ids->at(at); }, duplicates);
}

std::map<std::string, qsizetype> entriesOf(const IdPositions& positions) {
  std::map<std::string, qsizetype> entries;
  // Sorting into a std::map makes the comparison independent of the order in which forEach visits.
  positions.forEach([&](const QString& id, qsizetype at) { entries[id.toStdString()] = at; });
  return entries;
}

TEST(IdPositions, FindsTheFirstPositionOfEachId) {
  const auto ids = std::make_shared<QStringList>(QStringList{"a", "b", "a", "c"});
  bool duplicates = false;
  const IdPositions positions = builtOver(ids, &duplicates);
  // "a" stands at 0 and 2; the repeat is reported and the first position wins.
  EXPECT_TRUE(duplicates);
  EXPECT_EQ(positions.find(QStringLiteral("a")), 0);
  EXPECT_EQ(positions.find(QStringLiteral("b")), 1);
  EXPECT_EQ(positions.find(QStringLiteral("c")), 3);
  EXPECT_EQ(positions.find(QStringLiteral("d")), std::nullopt);
  EXPECT_EQ(entriesOf(positions), (std::map<std::string, qsizetype>{{"a", 0}, {"b", 1}, {"c", 3}}));
}

TEST(IdPositions, AddsOnlyAbsentIdsAndLeavesCopiesAlone) {
  const auto ids = std::make_shared<QStringList>();
  for (int i = 0; i < 1000; ++i) ids->append(QStringLiteral("id-%1").arg(i));
  // Starts as true, so the check below passes only if building writes false.
  bool duplicates = true;
  const IdPositions before = builtOver(ids, &duplicates);
  EXPECT_FALSE(duplicates);
  IdPositions after = before;
  EXPECT_FALSE(after.insertIfAbsent(QStringLiteral("id-7"), 1000));
  // Position 1000 lies past the end of the list and the list is not extended, so the map cannot
  // read "new" back through its function and has to hold the id itself.
  EXPECT_TRUE(after.insertIfAbsent(QStringLiteral("new"), 1000));
  EXPECT_FALSE(after.insertIfAbsent(QStringLiteral("new"), 1001));
  EXPECT_EQ(after.find(QStringLiteral("id-7")), 7);
  EXPECT_EQ(after.find(QStringLiteral("new")), 1000);
  EXPECT_FALSE(before.contains(QStringLiteral("new")));
  EXPECT_EQ(entriesOf(after).size(), 1001u);
  EXPECT_EQ(entriesOf(before).size(), 1000u);
}

TEST(IdPositions, AdoptedTableFindsWhatItHolds) {
  const auto ids = std::make_shared<QStringList>(QStringList{"a", "b", "c"});
  const auto keyAt = [ids](std::uint32_t at) -> const QString& { return ids->at(at); };
  IdTable table;
  table.reserve(3);
  // The table stores positions, so insert takes keyAt to look up the ids already held. Its
  // position type is 32 bits wide, whereas IdPositions counts in qsizetype.
  for (std::uint32_t at = 0; at < 3; ++at) table.insert(ids->at(at), at, keyAt);
  IdPositions positions =
      IdPositions::adopted(table, ids->size(), [ids](qsizetype at) -> const QString& { return ids->at(at); });
  EXPECT_EQ(positions.find(QStringLiteral("b")), 1);
  EXPECT_EQ(positions.find(QStringLiteral("d")), std::nullopt);
  EXPECT_TRUE(positions.insertIfAbsent(QStringLiteral("d"), 3));
  EXPECT_EQ(entriesOf(positions), (std::map<std::string, qsizetype>{{"a", 0}, {"b", 1}, {"c", 2}, {"d", 3}}));
}

TEST(IdPositions, AnEmptyMapFindsNothing) {
  IdPositions positions;
  EXPECT_FALSE(positions.contains(QStringLiteral("a")));
  // Adding works without any reading function having been given.
  EXPECT_TRUE(positions.insertIfAbsent(QStringLiteral("a"), 0));
  EXPECT_EQ(positions.find(QStringLiteral("a")), 0);
  EXPECT_TRUE(entriesOf(builtOver(std::make_shared<QStringList>())).empty());
}

}  // namespace id_positions_test
}  // namespace carvelo
