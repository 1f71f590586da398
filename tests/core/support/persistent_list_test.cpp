/*
 * Checks a list whose copies share storage in chunks but behave as separate values. Numbers builds
 * the list under test and expected builds the QList it must equal; both count upwards from an
 * offset, so a lost, doubled or misplaced element shows. Most tests copy or join lists, change one
 * side and then read both. The lengths in kSizes matter because full and partly filled chunks may
 * be treated differently.
 */
#include "core/support/persistent_list.h"

#include <QList>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

namespace carvelo {
namespace persistent_list_test {

// Sizes around the chunk boundaries, where the bookkeeping can go wrong.
constexpr qsizetype kSizes[] = {0, 1, 5, 511, 512, 513, 1024, 1500};

PersistentList<int> numbers(qsizetype n, int offset = 0) {
  PersistentList<int> list;
  // Appends one element at a time, so every length is reached by growth.
  for (qsizetype i = 0; i < n; ++i) list.append(static_cast<int>(i) + offset);
  return list;
}

QList<int> expected(qsizetype n, int offset = 0) {
  QList<int> list;
  for (qsizetype i = 0; i < n; ++i) list.append(static_cast<int>(i) + offset);
  return list;
}

TEST(PersistentList, HoldsWhatWasAppendedInOrder) {
  for (const qsizetype n : kSizes) {
    SCOPED_TRACE(n);
    const PersistentList<int> list = numbers(n);
    const QList<int> want = expected(n);
    ASSERT_EQ(list.size(), n);
    EXPECT_EQ(list.isEmpty(), n == 0);
    EXPECT_EQ(list.toList(), want);
    // Walking backwards crosses the chunk boundaries from the other side.
    EXPECT_TRUE(std::equal(list.rbegin(), list.rend(), want.crbegin(), want.crend()));
    for (qsizetype i = 0; i < n; ++i) ASSERT_EQ(list.at(i), want.at(i));
    if (n > 0) {
      EXPECT_EQ(list.first(), 0);
      EXPECT_EQ(list.last(), n - 1);
    }
  }
}

TEST(PersistentList, BuildsFromOtherLists) {
  const QList<QString> texts{QStringLiteral("a"), QStringLiteral("b")};
  const PersistentList<QString> fromQList = texts;
  const PersistentList<QString> fromBraces{QStringLiteral("a"), QStringLiteral("b")};
  EXPECT_EQ(fromQList, texts);
  EXPECT_EQ(fromBraces, fromQList);
  EXPECT_EQ(QList<QString>(fromBraces), texts);
}

// Each change to one of two lists sharing their chunks must stay with it.
TEST(PersistentList, ChangingACopyLeavesTheOriginalAlone) {
  for (const qsizetype n : kSizes) {
    if (n == 0) continue;
    // First, middle and last position; for a length of 1 all three are 0.
    for (const qsizetype at : {qsizetype(0), n / 2, n - 1}) {
      SCOPED_TRACE(testing::Message() << n << " at " << at);
      const PersistentList<int> original = numbers(n);
      PersistentList<int> copy = original;
      copy[at] = -1;
      // Writes at the mirrored position, through replace instead of operator[].
      copy.replace(n - 1 - at, -2);
      copy.append(-3);
      EXPECT_EQ(original.toList(), expected(n));
      EXPECT_EQ(copy.size(), n + 1);
      EXPECT_EQ(copy.at(n - 1 - at), -2);
      // In the middle of an odd length both writes hit the same element and the later -2 stays:
      // with n = 5 and at = 2 the mirror is 5 - 1 - 2 = 2. With n = 512 and at = 256 it is 255, so
      // -1 remains.
      EXPECT_EQ(copy.at(at), at == n - 1 - at ? -2 : -1);
      EXPECT_EQ(copy.last(), -3);
    }
  }
}

TEST(PersistentList, ChangingTheOriginalLeavesACopyAlone) {
  PersistentList<int> original = numbers(700);
  const PersistentList<int> copy = original;
  original[3] = -1;
  // The non-const last() returns a reference that can be written through, so the list must stop
  // sharing that element before handing it out.
  original.last() = -2;
  original.append(-3);
  EXPECT_EQ(copy.toList(), expected(700));
  EXPECT_EQ(original.at(3), -1);
  EXPECT_EQ(original.at(699), -2);
  EXPECT_EQ(original.size(), 701);
}

TEST(PersistentList, CopiesOfOneListGrowApart) {
  const PersistentList<int> base = numbers(600);  // the last chunk is partly filled
  PersistentList<int> left = base;
  PersistentList<int> right = base;
  // Both copies append at index 600 first. If they wrote into the same partly filled chunk, one
  // would overwrite the other or change the base.
  for (int i = 0; i < 500; ++i) {
    left.append(1000 + i);
    right.append(2000 + i);
  }
  EXPECT_EQ(base.toList(), expected(600));
  EXPECT_EQ(left.toList(), expected(600) + expected(500, 1000));
  EXPECT_EQ(right.toList(), expected(600) + expected(500, 2000));
}

TEST(PersistentList, AppendsItsOwnElements) {
  PersistentList<QString> list;
  // The argument of the later appends is a reference into the list's own storage, so the value
  // must survive that storage being replaced as it grows.
  list.append(QStringLiteral("x"));
  // Every append copies the first element while the first chunk grows.
  for (int i = 0; i < 40; ++i) list.append(list.at(0));
  EXPECT_EQ(list.size(), 41);
  EXPECT_TRUE(std::all_of(list.begin(), list.end(), [](const QString& s) { return s == "x"; }));

  PersistentList<int> doubled = numbers(700);
  // The source grows while it is read; exactly the 700 elements present at the start may be added.
  doubled.append(doubled);
  EXPECT_EQ(doubled.toList(), expected(700) + expected(700));
}

TEST(PersistentList, AppendsWholeLists) {
  PersistentList<int> list;
  list.append(expected(3));
  list.append(numbers(600, 3));
  EXPECT_EQ(list.toList(), expected(603));
}

TEST(PersistentList, AppendedListsStayApartFromTheListTheyJoined) {
  // Sizes of whole chunks take the appended list's chunks as they stand.
  for (const qsizetype first : kSizes) {
    for (const qsizetype second : kSizes) {
      SCOPED_TRACE(testing::Message() << first << " + " << second);
      PersistentList<int> list = numbers(first);
      // The offset continues the count, so the joined list must equal one plain run from 0.
      PersistentList<int> tail = numbers(second, static_cast<int>(first));
      list.append(tail);
      EXPECT_EQ(list.size(), first + second);
      EXPECT_EQ(list.toList(), expected(first + second));
      // From here each list changes on its own; if chunks are still shared after joining, these
      // writes must separate them.
      list.append(-1);
      tail.append(-2);
      if (second > 0) tail[second - 1] = -3;
      EXPECT_EQ(list.toList(), expected(first + second) + QList<int>{-1});
      QList<int> changedTail = expected(second, static_cast<int>(first));
      // The last original element was overwritten before the comparison; -2 follows it as the
      // appended one.
      if (second > 0) changedTail.last() = -3;
      EXPECT_EQ(tail.toList(), changedTail + QList<int>{-2});
    }
  }
  // Self-append once more, now with 512 elements, one of the boundary lengths.
  PersistentList<int> doubled = numbers(512);
  doubled.append(doubled);
  EXPECT_EQ(doubled.toList(), expected(512) + expected(512));
}

TEST(PersistentList, ComparesByElements) {
  const PersistentList<int> list = numbers(1500);
  PersistentList<int> sameShared = list;
  PersistentList<int> changed = list;
  // Differs only in the very last element, so comparing sizes or leading chunks is not enough.
  changed[1499] = 0;
  EXPECT_EQ(sameShared, list);
  EXPECT_EQ(numbers(1500), list);  // equal, sharing nothing
  EXPECT_FALSE(changed == list);
  EXPECT_FALSE(numbers(1499) == list);
  EXPECT_EQ(list, expected(1500));
  EXPECT_FALSE(list == expected(1499));
}

TEST(PersistentList, SearchesAndSlices) {
  const PersistentList<int> list = numbers(1500);
  EXPECT_EQ(list.indexOf(1000), 1000);
  // The search starts at index 6, past the only 5.
  EXPECT_EQ(list.indexOf(5, 6), -1);
  EXPECT_TRUE(list.contains(1499));
  EXPECT_FALSE(list.contains(1500));
  // Takes 510 to 514, a slice that crosses the boundary at 512.
  EXPECT_EQ(list.mid(510, 5).toList(), expected(5, 510));
  EXPECT_EQ(list.mid(1498).toList(), expected(2, 1498));
  // A start past the end gives an empty list, not an error.
  EXPECT_TRUE(list.mid(1600).isEmpty());
}

TEST(PersistentList, IteratesWithRandomAccess) {
  const PersistentList<int> list = numbers(1500);
  EXPECT_EQ(std::distance(list.begin(), list.end()), 1500);
  const auto found = std::lower_bound(list.begin(), list.end(), 777);
  // Each element equals its index, so the distance from begin() must be the value searched for.
  EXPECT_EQ(found - list.begin(), 777);
  EXPECT_EQ(list.begin()[1024], 1024);
  EXPECT_EQ(*(list.end() - 1), 1499);
  EXPECT_TRUE(list.begin() < list.end());
}

}  // namespace persistent_list_test
}  // namespace carvelo
