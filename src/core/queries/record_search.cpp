#include "core/queries/desktop_records.h"

#include "core/queries/record_cell_text.h"

namespace carvelo {
namespace {

bool isAscii(const QString& text) {
  for (const QChar c : text) {
    if (c.unicode() >= 0x80) return false;
  }
  return true;
}

char16_t lowerAscii(QChar c) {
  const char16_t u = c.unicode();
  return (u >= u'A' && u <= u'Z') ? static_cast<char16_t>(u + (u'a' - u'A')) : u;
}

// Whether the lower-cased text contains the lower-case ASCII needle, read
// in one pass; none once the text turns out to hold a character beyond
// ASCII before a match (such a text is lower-cased whole instead).
std::optional<bool> containsLowerAscii(QStringView text, QStringView needle) {
  const qsizetype last = text.size() - needle.size();
  const char16_t first = needle.front().unicode();
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    if (c >= 0x80) return std::nullopt;
    if (i > last || lowerAscii(QChar(c)) != first) continue;
    qsizetype j = 1;
    while (j < needle.size() && lowerAscii(text[i + j]) == needle[j].unicode()) ++j;
    if (j == needle.size()) return true;
  }
  return false;
}

QString trimmedText(const QString& text) {
  qsizetype start = 0;
  qsizetype end = text.size();
  while (start < end && isBlank(text.at(start))) ++start;
  while (end > start && isBlank(text.at(end - 1))) --end;
  return text.mid(start, end - start);
}

}  // namespace

RecordSearch::RecordSearch(const QString& text)
    : needle_(trimmedText(text).toLower()), needleIsAscii_(isAscii(needle_)) {}

bool RecordSearch::matches(const DesktopRecord& row) const {
  if (needle_.isEmpty()) return true;
  for (const QString& cell : row.cells) {
    if (matches(cell)) return true;
  }
  return false;
}

bool RecordSearch::matches(QStringView text) const {
  if (needle_.isEmpty()) return true;
  // Lower-casing ASCII text only maps A-Z, so plain cells are searched
  // without making a lower-cased copy.
  std::optional<bool> found;
  if (needleIsAscii_) found = containsLowerAscii(text, needle_);
  if (!found) found = text.toString().toLower().contains(needle_);
  return *found;
}

}  // namespace carvelo
