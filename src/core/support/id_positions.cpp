/*
 * Maps record ids to list positions in two layers: a table built once over the first records, and
 * a map of ids added afterwards. find() asks the table first, then the map; insertIfAbsent()
 * writes only to the map, so the table stays as built.
 */
#include "core/support/id_positions.h"

#include <utility>

namespace carvelo {

IdPositions IdPositions::built(qsizetype count, IdAt idAt, bool* duplicates) {
  auto base = std::make_shared<Base>();
  base->idAt = std::move(idAt);
  base->count = count;
  // The table is handed this way back from a position to its id. It refers to the callable inside
  // base because the parameter has already been moved from.
  const auto keyAt = [&idAt = base->idAt](std::uint32_t at) -> const QString& { return idAt(at); };
  base->table.reserve(static_cast<std::size_t>(count));
  bool repeated = false;
  for (qsizetype at = 0; at < count; ++at) {
    if (base->table.insert(base->idAt(at), static_cast<std::uint32_t>(at), keyAt)) repeated = true;
  }
  if (duplicates) *duplicates = repeated;
  IdPositions positions;
  positions.base_ = std::move(base);
  return positions;
}

std::optional<qsizetype> IdPositions::Base::find(const QString& id) const {
  const auto keyAt = [this](std::uint32_t at) -> const QString& { return idAt(at); };
  const std::uint32_t at = table.find(id, keyAt);
  return at == IdTable::kNone ? std::nullopt : std::optional<qsizetype>(at);
}

std::optional<qsizetype> IdPositions::find(const QString& id) const {
  // Every position of the table comes before those added later.
  if (base_) {
    if (const auto at = base_->find(id)) return at;
  }
  const qsizetype* added = added_.find(id);
  return added ? std::optional<qsizetype>(*added) : std::nullopt;
}

bool IdPositions::insertIfAbsent(const QString& id, qsizetype position) {
  // An id that is already known keeps its earlier position.
  if (contains(id)) return false;
  added_.insert(id, position);
  return true;
}

}  // namespace carvelo
