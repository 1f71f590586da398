#pragma once

#include "core/queries/medicine_details.h"
#include "core/records/dashboard_snapshot.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace carvelo {

enum class StockFilter { all, inStock, lowStock, outOfStock };
enum class ExpiryFilter { all, healthy, expiringSoon, expired };
enum class InventorySort { name, availableStock, nearestExpiry, sellingPrice };

// Value names, as the database query receives them.
QString toName(StockFilter value);
QString toName(ExpiryFilter value);
QString toName(InventorySort value);

// One page request of the inventory list, compared by value.
struct InventoryQuery {
  QString search;  // as typed; the query makes the search key itself
  StockFilter stockFilter = StockFilter::all;
  ExpiryFilter expiryFilter = ExpiryFilter::all;
  InventorySort sort = InventorySort::name;
  bool ascending = true;
  std::int64_t page = 0;  // zero-based, as requested
  std::int64_t pageSize = 20;

  friend bool operator==(const InventoryQuery&, const InventoryQuery&) = default;
};

struct InventoryPage {
  QList<MedicineDetails> items;
  std::int64_t totalCount = 0;
  std::int64_t pageIndex = 0;
  std::int64_t pageCount = 0;
};

// Which slice of the matches a request gets. Every inventory query uses
// this, so the in-memory and the database pages agree.
struct InventoryPaging {
  std::int64_t pageSize = 1;   // the request's size clamped to 1..100
  std::int64_t pageCount = 0;  // 0 when nothing matches
  std::int64_t pageIndex = 0;  // the request's page clamped to the pages there are

  std::int64_t offset() const { return pageIndex * pageSize; }
};

InventoryPaging inventoryPaging(std::int64_t page, std::int64_t pageSize, std::int64_t totalCount);

// The medicine catalogue of one snapshot as the inventory screens see it.
class MedicineInventory {
 public:
  // The snapshot must not be null.
  explicit MedicineInventory(SnapshotPtr snapshot);

  const SnapshotPtr& snapshot() const { return snapshot_; }

  // Filters, sorts and pages the medicines. Ties always fall to the
  // medicine id ascending, whatever the direction.
  InventoryPage query(const InventoryQuery& query) const;

  // The details of the first medicine with this id.
  std::optional<MedicineDetails> details(const QString& medicineId) const;

 private:
  SnapshotPtr snapshot_;
};

}  // namespace carvelo
