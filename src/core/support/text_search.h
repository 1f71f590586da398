#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <initializer_list>
#include <string>
#include <vector>

namespace carvelo {

// Many texts searched as one: they are lower-cased once into one buffer, so
// a search is a single pass over it instead of one per text, and a keystroke
// over a long history stays cheap.
class TextSearchIndex {
 public:
  void reserve(qsizetype texts, qsizetype characters);
  void append(QStringView text) { append({text}); }
  // One text made of parts, written straight into the buffer.
  void append(std::initializer_list<QStringView> parts) { append(parts.begin(), parts.size()); }
  void append(const QStringView* parts, std::size_t count);
  qsizetype size() const { return static_cast<qsizetype>(starts_.size()); }

  // Positions of the texts whose lower-cased form contains the lower-cased
  // search, ascending; every position for an empty search.
  QList<int> matching(const QString& search) const;
  // Adds up to `limit` more matches from position `from` on and returns the
  // position to go on from (size() once every text was looked at).
  int scan(const QString& search, int from, int limit, QList<int>& matches) const;

 private:
  void appendLowered(QStringView part);

  std::u16string buffer_;
  std::vector<qsizetype> starts_;
};

}  // namespace carvelo
