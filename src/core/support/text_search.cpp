#include "core/support/text_search.h"

#include <algorithm>
#include <limits>

namespace carvelo {

namespace {

// Never typed into a search box, so no match runs from one text into the next.
constexpr char16_t kSeparator = u'\0';

}  // namespace

void TextSearchIndex::reserve(qsizetype texts, qsizetype characters) {
  starts_.reserve(static_cast<std::size_t>(texts));
  buffer_.reserve(static_cast<std::size_t>(characters + texts));
}

void TextSearchIndex::append(const QStringView* parts, std::size_t count) {
  starts_.push_back(static_cast<qsizetype>(buffer_.size()));
  for (std::size_t i = 0; i < count; ++i) appendLowered(parts[i]);
  buffer_.push_back(kSeparator);
}

void TextSearchIndex::appendLowered(QStringView part) {
  // The usual text (ASCII, digits, punctuation) is lowered as it is copied;
  // a part with other cased characters goes through the full case mapping,
  // whose result may differ in length.
  for (const QChar c : part) {
    if (c.unicode() >= 0x80 && (c.isSurrogate() || c.toLower() != c)) {
      const QString lowered = part.toString().toLower();
      buffer_.append(reinterpret_cast<const char16_t*>(lowered.utf16()), static_cast<std::size_t>(lowered.size()));
      return;
    }
  }
  for (const QChar c : part) {
    const char16_t u = c.unicode();
    buffer_.push_back(u >= u'A' && u <= u'Z' ? static_cast<char16_t>(u + 32) : u);
  }
}

QList<int> TextSearchIndex::matching(const QString& search) const {
  QList<int> matches;
  scan(search, 0, std::numeric_limits<int>::max(), matches);
  return matches;
}

int TextSearchIndex::scan(const QString& search, int from, int limit, QList<int>& matches) const {
  const int count = static_cast<int>(size());
  if (search.isEmpty()) {
    const int end = limit >= count - from ? count : from + limit;
    for (int position = from; position < end; ++position) matches.append(position);
    return std::max(end, from);
  }
  const QString needle = search.toLower();
  const QStringView haystack(buffer_.data(), static_cast<qsizetype>(buffer_.size()));
  int position = from;
  int found = 0;
  while (position < count && found < limit) {
    const qsizetype at = haystack.indexOf(needle, starts_[static_cast<std::size_t>(position)]);
    if (at < 0) return count;
    const auto next = std::upper_bound(starts_.begin(), starts_.end(), at);
    const int text = static_cast<int>(next - starts_.begin()) - 1;
    const qsizetype end = next == starts_.end() ? haystack.size() - 1 : *next - 1;
    if (at + needle.size() <= end) {
      matches.append(text);
      ++found;
    }
    position = text + 1;
  }
  return position;
}

}  // namespace carvelo
