/*
 * Checks a string map that remembers insertion order. Keys and values follow from a running
 * number, so key op-5 must hold "5" and any mix-up shows. Lookups go by key while entries() and
 * iteration show the order, and the tests compare both views after inserting, replacing and
 * removing, since the two must stay in step. Sizes 8 and 9 lie on either side of the switch from
 * direct search to an index.
 */
#include "core/support/string_map.h"

#include <QList>
#include <QString>

#include <vector>

#include <gtest/gtest.h>

namespace carvelo {
namespace string_map_test {

QString keyOf(qsizetype i) { return QStringLiteral("op-%1").arg(i); }

StringMap mapOf(qsizetype n) {
  StringMap map;
  for (qsizetype i = 0; i < n; ++i) map.insert(keyOf(i), QString::number(i));
  return map;
}

// Reads the keys in iteration order, which is what the order tests compare.
QList<QString> keysOf(const StringMap& map) {
  QList<QString> keys;
  for (const auto& [key, value] : map) keys << key;
  return keys;
}

// Short maps are searched directly, longer ones through their index.
constexpr qsizetype kSizes[] = {0, 1, 8, 9, 2000};

TEST(StringMap, FindsEveryKeyAndNoOther) {
  for (const qsizetype n : kSizes) {
    SCOPED_TRACE(n);
    const StringMap map = mapOf(n);
    ASSERT_EQ(map.size(), n);
    for (qsizetype i = 0; i < n; ++i) ASSERT_EQ(map.value(keyOf(i)), QString::number(i));
    // Keys run from op-0 to op-(n-1), so op-n is the first one missing.
    EXPECT_FALSE(map.contains(keyOf(n)));
    EXPECT_EQ(map.value(QString()), std::nullopt);
    EXPECT_EQ(map.valueOr(keyOf(n), QStringLiteral("none")), QStringLiteral("none"));
  }
}

TEST(StringMap, KeepsInsertionOrderWhenAValueIsReplaced) {
  for (const qsizetype n : kSizes) {
    // Needs two different keys, a first and a last.
    if (n < 2) continue;
    SCOPED_TRACE(n);
    StringMap map = mapOf(n);
    const QList<QString> keys = keysOf(map);
    map.insert(keyOf(0), QStringLiteral("new"));
    map.insert(keyOf(n - 1), QStringLiteral("last"));
    // Replacing a value neither moves its key nor adds an entry.
    EXPECT_EQ(keysOf(map), keys);
    EXPECT_EQ(map.value(keyOf(0)), QStringLiteral("new"));
    EXPECT_EQ(map.entries().last().second, QStringLiteral("last"));
    EXPECT_EQ(map.size(), n);
  }
}

TEST(StringMap, CopiesChangeIndependently) {
  const StringMap original = mapOf(2000);
  StringMap copy = original;
  copy.insert(QStringLiteral("added"), QStringLiteral("1"));
  // Replaces an existing value, whereas the insert above adds a key; the original must notice
  // neither.
  copy.insert(keyOf(5), QStringLiteral("changed"));
  EXPECT_FALSE(original.contains(QStringLiteral("added")));
  EXPECT_EQ(original.value(keyOf(5)), QStringLiteral("5"));
  EXPECT_EQ(original.size(), 2000);
  EXPECT_EQ(copy.value(QStringLiteral("added")), QStringLiteral("1"));
  EXPECT_EQ(copy.value(keyOf(5)), QStringLiteral("changed"));
  EXPECT_EQ(copy.size(), 2001);
}

TEST(StringMap, RemovingMovesTheLaterEntriesUp) {
  // With 9 entries the removal leaves 8 and the later insert makes 9 again, crossing between the
  // two ways of searching.
  for (const qsizetype n : {qsizetype(9), qsizetype(2000)}) {
    SCOPED_TRACE(n);
    StringMap map = mapOf(n);
    map.remove(keyOf(3));
    // Removing an absent key changes nothing, as the size check confirms.
    map.remove(QStringLiteral("absent"));
    EXPECT_EQ(map.size(), n - 1);
    EXPECT_FALSE(map.contains(keyOf(3)));
    // Index 3 held op-3 and now holds op-4. All later positions drop by one, so an index that kept
    // the old ones would fail in the loop below.
    EXPECT_EQ(map.entries().at(3).first, keyOf(4));
    for (qsizetype i = 4; i < n; ++i) ASSERT_EQ(map.value(keyOf(i)), QString::number(i));
    map.insert(keyOf(3), QStringLiteral("back"));
    // A removed key that returns counts as new and goes to the end, not to its former place.
    EXPECT_EQ(map.entries().last(), StringMap::Entry(keyOf(3), QStringLiteral("back")));
  }
}

TEST(StringMap, BuiltAtOnceItIsTheMapOfTheEntriesInsertedInTurn) {
  for (const qsizetype n : kSizes) {
    for (const bool repeated : {false, true}) {
      SCOPED_TRACE(::testing::Message() << n << (repeated ? " with a key twice" : ""));
      std::vector<StringMap::Entry> entries;
      for (qsizetype i = 0; i < n; ++i) entries.emplace_back(keyOf(i), QString::number(i));
      // Repeats a key from the middle: for n = 9 it is op-4, which keeps its fifth place but takes
      // the value "again".
      if (repeated && n > 0) entries.emplace_back(keyOf(n / 2), QStringLiteral("again"));
      StringMap inTurn;
      for (const auto& [key, value] : entries) inTurn.insert(key, value);
      StringMap atOnce = StringMap::fromEntries(entries);
      EXPECT_EQ(atOnce, inTurn);
      // Looks up each key as well, because equal entries alone would not prove that lookup works
      // in a map built at once.
      for (qsizetype i = 0; i < n; ++i) ASSERT_EQ(atOnce.value(keyOf(i)), inTurn.value(keyOf(i)));
      EXPECT_FALSE(atOnce.contains(keyOf(n)));
      atOnce.insert(keyOf(n), QStringLiteral("later"));
      if (n > 0) atOnce.insert(keyOf(0), QStringLiteral("changed"));
      EXPECT_EQ(atOnce.value(keyOf(n)), QStringLiteral("later"));
      // The n different keys plus op-n; the repeated key and the changed op-0 add nothing.
      EXPECT_EQ(atOnce.size(), n + 1);
    }
  }
}

TEST(StringMap, EqualMapsHaveTheSameEntriesInTheSameOrder) {
  const StringMap::Entry a{QStringLiteral("a"), QStringLiteral("1")};
  const StringMap::Entry b{QStringLiteral("b"), QStringLiteral("2")};
  const StringMap ab{a, b};
  EXPECT_EQ(ab, (StringMap{a, b}));
  // The same entries in another order make a different map.
  EXPECT_FALSE(ab == (StringMap{b, a}));
  // The two maps are built separately, so equality cannot rest on shared storage.
  EXPECT_EQ(mapOf(2000), mapOf(2000));
}

}  // namespace string_map_test
}  // namespace carvelo
