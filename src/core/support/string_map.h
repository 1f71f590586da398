#pragma once

#include "core/support/persistent_list.h"

#include <QString>

#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace carvelo {

// A text-to-text map that keeps insertion order (several stored formats
// depend on it). Replacing a value keeps the key's position. Copies share
// their data: copying is cheap, and adding or replacing one entry copies only
// a few small pieces, so a map of a hundred thousand operation ids can be
// extended once per write.
class StringMap {
 public:
  using Entry = std::pair<QString, QString>;
  using const_iterator = PersistentList<Entry>::const_iterator;

  StringMap() = default;
  StringMap(std::initializer_list<Entry> entries);
  // The map that inserting the entries in turn gives, built at once: a long
  // map read from storage costs one pass rather than an insertion each.
  static StringMap fromEntries(std::vector<Entry> entries);

  qsizetype size() const { return entries_.size(); }
  bool isEmpty() const { return entries_.isEmpty(); }
  bool contains(const QString& key) const { return find(key) >= 0; }
  std::optional<QString> value(const QString& key) const;
  QString valueOr(const QString& key, const QString& fallback = {}) const;

  const PersistentList<Entry>& entries() const { return entries_; }
  const_iterator begin() const { return entries_.cbegin(); }
  const_iterator end() const { return entries_.cend(); }

  // Sets a value; an existing key keeps its position.
  void insert(const QString& key, const QString& value);
  void remove(const QString& key);

  friend bool operator==(const StringMap& a, const StringMap& b) { return a.entries_ == b.entries_; }

 private:
  struct IndexNode;

  // The position of the key's entry, or -1.
  qsizetype find(const QString& key) const;
  void rebuildIndex();

  PersistentList<Entry> entries_;
  // Key hash -> entry position, as a trie of small shared nodes; empty while
  // the map is short enough to search directly.
  std::shared_ptr<IndexNode> index_;
};

}  // namespace carvelo
