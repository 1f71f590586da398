/*
 * Turns a sale's fiscal year and serial into one sortable number, and finds that number for lines
 * and movements through their sale's reference.
 */
#include "core/records/issue_order.h"

#include "core/records/snapshot_index.h"

namespace carvelo {

std::optional<std::int64_t> issueOrderOf(const Sale& sale) {
  if (!sale.invoiceSerial || !sale.fiscalYear || !sale.invoiceNumber) return std::nullopt;
  // Serials start again each fiscal year ("2026/27"); its first year orders the years.
  const QString& year = *sale.fiscalYear;
  bool read = false;
  const std::int64_t first = year.left(4).toLongLong(&read);
  // The length test refuses a short year such as "202", which would parse as a number.
  if (!read || year.size() < 4) return std::nullopt;
  // Year and serial stay apart while serials are below a million: "2026/27" with serial 42 gives
  // 2026000042, below 2027000001 of the next year.
  constexpr std::int64_t kSerials = 1'000'000;
  return first * kSerials + *sale.invoiceSerial;
}

std::optional<std::int64_t> saleIssueOrder(const SnapshotIndex& index, const QString& saleReference) {
  const SnapshotIndex::IssueOrders& orders = index.saleIssueOrders();
  const std::int64_t* found = orders.isEmpty() ? nullptr : orders.find(saleReference);
  return found ? std::optional<std::int64_t>(*found) : std::nullopt;
}

std::optional<std::int64_t> issueOrderOf(const SnapshotIndex& index, const SaleLine& line) {
  return saleIssueOrder(index, line.reference);
}

std::optional<std::int64_t> issueOrderOf(const SnapshotIndex& index, const StockMovement& movement) {
  // Purchases and adjustments get no place, whatever their reference.
  return movement.kind == MovementKind::sale ? saleIssueOrder(index, movement.reference) : std::nullopt;
}

}  // namespace carvelo
