/*
 * Checks a search index that takes texts in append order and answers with their zero-based
 * positions. A scan takes a start position and a limit on hits, appends what it finds to the
 * caller's list and returns the position to go on from.
 */
#include "core/support/text_search.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace carvelo {
namespace text_search_test {

TextSearchIndex indexOf(const QStringList& texts) {
  TextSearchIndex index;
  for (const QString& text : texts) index.append(text);
  return index;
}

TEST(TextSearchIndex, MatchesIgnoringCaseWithinOneTextOnly) {
  const TextSearchIndex index = indexOf({QStringLiteral("Asha Rimal INV-1"), QStringLiteral("Bikash INV-22"),
                                         QStringLiteral(""), QStringLiteral("rimal")});
  const struct {
    QString search;
    QList<int> found;
  } cases[] = {
      {QString(), {0, 1, 2, 3}},           {QStringLiteral("RIMAL"), {0, 3}},
      {QStringLiteral("al inv"), {0}},      // across the blank inside one text
      {QStringLiteral("inv-1bikash"), {}},  // never from one text into the next
      {QStringLiteral("inv-2"), {1}},      {QStringLiteral("zz"), {}},
  };
  for (const auto& row : cases) EXPECT_EQ(index.matching(row.search), row.found) << row.search.toStdString();
}

TEST(TextSearchIndex, ScanGoesOnWhereItStopped) {
  const TextSearchIndex index = indexOf(
      {QStringLiteral("a1"), QStringLiteral("b"), QStringLiteral("a2"), QStringLiteral("a3"), QStringLiteral("c")});
  QList<int> found;
  // The limit of 2 is reached at position 2, so the scan returns 3, the position after the last
  // hit.
  int next = index.scan(QStringLiteral("A"), 0, 2, found);
  EXPECT_EQ(found, (QList<int>{0, 2}));
  EXPECT_EQ(next, 3);
  // Only position 3 is left to find, so the limit is not reached and the scan runs to the end.
  next = index.scan(QStringLiteral("a"), next, 2, found);
  EXPECT_EQ(found, (QList<int>{0, 2, 3}));
  EXPECT_EQ(next, index.size());

  QList<int> all;
  // An empty search matches each text, so three hits from position 1 end at 4.
  EXPECT_EQ(index.scan(QString(), 1, 3, all), 4);
  EXPECT_EQ(all, (QList<int>{1, 2, 3}));
}

}  // namespace text_search_test
}  // namespace carvelo
