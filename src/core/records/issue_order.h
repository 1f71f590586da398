#pragma once

#include "core/records/records.h"

#include <cstdint>
#include <optional>

namespace carvelo {

class SnapshotIndex;

// Where records share a date-time (every record the service accepts is
// dated midnight of its day), the order they happened in is the order the
// service took them in. A signed-in replica holds its lists in the order its
// journal brought them (DashboardSnapshot::inJournalOrder): there the later
// in its list is the newer. Elsewhere a sale the service accepted carries
// its invoice serial, and the lines and movements the sale brought share its
// place. Records without one (every record of the demo and local modes)
// keep their own order.

// The sale's place in the service's issue order, when it was issued one.
std::optional<std::int64_t> issueOrderOf(const Sale& sale);

// The place of the sale with this reference, from the snapshot's index; a
// sale line and a sale's movement take their sale's place, and other records
// have none.
std::optional<std::int64_t> saleIssueOrder(const SnapshotIndex& index, const QString& saleReference);
std::optional<std::int64_t> issueOrderOf(const SnapshotIndex& index, const SaleLine& line);
std::optional<std::int64_t> issueOrderOf(const SnapshotIndex& index, const StockMovement& movement);
inline std::optional<std::int64_t> issueOrderOf(const SnapshotIndex&, const PurchaseLine&) { return std::nullopt; }

// For records of one date-time, newest first: whether the record with issue
// order `a` comes before the one with `b`. Those the service has not issued
// come first (they wait on it, or never go to it) and keep their own order;
// the issued ones follow, the latest issued first. False both ways keeps the
// records' own order.
inline bool issuedNewer(const std::optional<std::int64_t>& a, const std::optional<std::int64_t>& b) {
  if (a.has_value() != b.has_value()) return !a.has_value();
  return a && *a > *b;
}

}  // namespace carvelo
