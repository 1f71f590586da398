#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <initializer_list>
#include <optional>
#include <utility>

namespace carvelo {

// A text-to-text map that keeps insertion order (several stored formats
// depend on it). Replacing a value keeps the key's position. Copies share
// their data until one of them changes.
class StringMap {
 public:
  using Entry = std::pair<QString, QString>;

  StringMap() = default;
  StringMap(std::initializer_list<Entry> entries);

  qsizetype size() const { return entries_.size(); }
  bool isEmpty() const { return entries_.isEmpty(); }
  bool contains(const QString& key) const { return index_.contains(key); }
  std::optional<QString> value(const QString& key) const;
  QString valueOr(const QString& key, const QString& fallback = {}) const;

  const QList<Entry>& entries() const { return entries_; }
  QList<Entry>::const_iterator begin() const { return entries_.cbegin(); }
  QList<Entry>::const_iterator end() const { return entries_.cend(); }

  // Sets a value; an existing key keeps its position.
  void insert(const QString& key, const QString& value);
  void remove(const QString& key);

  friend bool operator==(const StringMap& a, const StringMap& b) { return a.entries_ == b.entries_; }

 private:
  QList<Entry> entries_;
  QHash<QString, qsizetype> index_;
};

}  // namespace carvelo
