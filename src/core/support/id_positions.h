#pragma once

#include "core/support/id_table.h"
#include "core/support/persistent_hash_map.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace carvelo {

// Record id -> position of the first record with that id, for a list whose
// records keep their ids at their positions. The ids the list held when the
// map was built sit in a flat table of hashes and positions, read back from
// the list and never copied: one quick pass over a whole history and a few
// megabytes. Ids added after that go into a small persistent map on top, so
// a copy shares both and an addition costs what it adds.
class IdPositions {
 public:
  using IdAt = std::function<const QString&(qsizetype)>;

  IdPositions() = default;
  // The ids of positions 0 to count - 1, each read through `idAt`. Of a
  // repeated id the first position is kept; `duplicates` tells whether
  // there was one.
  static IdPositions built(qsizetype count, IdAt idAt, bool* duplicates = nullptr);

  std::optional<qsizetype> find(const QString& id) const;
  bool contains(const QString& id) const { return find(id).has_value(); }
  // Adds the id at `position`, which must follow every position held,
  // unless the id is there already; true when added.
  bool insertIfAbsent(const QString& id, qsizetype position);

  // f(id, position) for every entry, in no particular order.
  template <typename F>
  void forEach(F&& f) const {
    if (base_) {
      for (qsizetype at = 0; at < base_->count; ++at) {
        const QString& id = base_->idAt(at);
        if (base_->find(id) == at) f(id, at);
      }
    }
    added_.forEach(f);
  }

 private:
  struct Base {
    IdTable table;
    IdAt idAt;
    qsizetype count = 0;
    std::optional<qsizetype> find(const QString& id) const;
  };

  std::shared_ptr<const Base> base_;
  PersistentHashMap<QString, qsizetype> added_;
};

}  // namespace carvelo
