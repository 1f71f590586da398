/*
 * Keeps the entries in a list for their order and a hash from key to list position for lookup;
 * every change must leave the two in step.
 */
#include "core/models/string_map.h"

namespace carvelo {

StringMap::StringMap(std::initializer_list<Entry> entries) {
  for (const auto& [key, value] : entries) insert(key, value);
}

std::optional<QString> StringMap::value(const QString& key) const {
  const auto found = index_.constFind(key);
  if (found == index_.cend()) return std::nullopt;
  return entries_.at(*found).second;
}

QString StringMap::valueOr(const QString& key, const QString& fallback) const {
  return value(key).value_or(fallback);
}

void StringMap::insert(const QString& key, const QString& value) {
  const auto found = index_.constFind(key);
  if (found != index_.cend()) {
    entries_[*found].second = value;
    return;
  }
  // The size before the append is the new entry's position.
  index_.insert(key, entries_.size());
  entries_.append({key, value});
}

void StringMap::remove(const QString& key) {
  const auto found = index_.constFind(key);
  if (found == index_.cend()) return;
  entries_.removeAt(*found);
  // A removal shifts each later entry down by one, so all positions are rebuilt.
  index_.clear();
  for (qsizetype i = 0; i < entries_.size(); ++i) index_.insert(entries_.at(i).first, i);
}

}  // namespace carvelo
