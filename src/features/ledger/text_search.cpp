/*
 * Finds the texts that contain a search string, ignoring case, in one joined buffer instead of
 * text by text. append() adds each text in lower case with a separator after it and notes its
 * start, so a text's number is its place in the order of appending. scan() searches the buffer and
 * maps each hit back to its text through those starts.
 */
#include "features/ledger/text_search.h"

#include <algorithm>
#include <limits>

namespace carvelo {

namespace {

// Never typed into a search box, so no match runs from one text into the next.
constexpr QChar kSeparator = QChar(u'\0');

}  // namespace

void TextSearchIndex::reserve(qsizetype texts, qsizetype characters) {
  starts_.reserve(static_cast<std::size_t>(texts));
  buffer_.reserve(characters + texts);
}

void TextSearchIndex::append(QStringView text) {
  starts_.push_back(buffer_.size());
  // Lower-cased one by one: a text's lower case may differ in length.
  buffer_ += text.toString().toLower();
  buffer_ += kSeparator;
}

QList<int> TextSearchIndex::matching(const QString& search) const {
  QList<int> matches;
  scan(search, 0, std::numeric_limits<int>::max(), matches);
  return matches;
}

// Returns the position to continue from, which is the number of texts once nothing is left to
// find.
int TextSearchIndex::scan(const QString& search, int from, int limit, QList<int>& matches) const {
  const int count = static_cast<int>(size());
  if (search.isEmpty()) {
    // Compared by subtraction because `from + limit` could overflow when matching() passes the
    // largest int. With 10 texts, from 4 and limit 3, the end is 7: texts 4, 5 and 6 are added and
    // 7 is returned.
    const int end = limit >= count - from ? count : from + limit;
    for (int position = from; position < end; ++position) matches.append(position);
    return std::max(end, from);
  }
  const QString needle = search.toLower();
  int position = from;
  int found = 0;
  while (position < count && found < limit) {
    const qsizetype at = buffer_.indexOf(needle, starts_[static_cast<std::size_t>(position)]);
    if (at < 0) return count;
    // The hit lies in the last text that starts at or before it. With starts 0, 6 and 10, a hit at
    // 7 makes `next` point to 10, so the text is 1 and its separator is at 9.
    const auto next = std::upper_bound(starts_.begin(), starts_.end(), at);
    const int text = static_cast<int>(next - starts_.begin()) - 1;
    const qsizetype end = next == starts_.end() ? buffer_.size() - 1 : *next - 1;
    if (at + needle.size() <= end) {
      matches.append(text);
      ++found;
    }
    // Going on from the next text reports a text once, however often it contains the search.
    position = text + 1;
  }
  return position;
}

}  // namespace carvelo
