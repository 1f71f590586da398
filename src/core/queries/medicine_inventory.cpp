/*
 * Answers inventory list requests from the snapshot's InventoryCatalogue, whose entries already
 * carry the search keys, stock figures and expiry flags that the filters read. query() filters the
 * entries, sorts pointers to the matches, cuts out one page and builds MedicineDetails for that
 * page alone. details() looks up a single medicine in the same catalogue. inventoryPaging() does
 * the page arithmetic on its own, without touching a snapshot.
 */
#include "core/queries/medicine_inventory.h"

#include "core/queries/inventory_catalogue.h"
#include "core/support/medicine_text.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace carvelo {
namespace {

// Key empty, or contained in the key of the name, generic name,
// manufacturer or the number of any batch (empty ones too). The category
// is not searched.
bool matchesSearch(const InventoryEntry& entry, const QString& key) {
  if (key.isEmpty()) return true;
  return std::any_of(entry.searchKeys.begin(), entry.searchKeys.end(),
                     [&key](const QString& text) { return text.contains(key); });
}

// Only sellable stock counts: a medicine whose stock has all expired is out
// of stock here.
bool matchesStockFilter(const InventoryEntry& entry, StockFilter filter) {
  // The three stock choices look at sellable units, and lowStock is a flag on the entry. A low
  // medicine can therefore match both inStock and lowStock.
  switch (filter) {
    case StockFilter::all:
      return true;
    case StockFilter::inStock:
      return entry.sellable >= 1;
    case StockFilter::lowStock:
      return entry.lowStock;
    case StockFilter::outOfStock:
      return entry.sellable == 0;
  }
  return true;
}

// Some batch holding stock passes; empty batches never decide.
bool matchesExpiryFilter(const InventoryEntry& entry, ExpiryFilter filter) {
  // The flags are independent, so a medicine with one healthy and one expired batch can match both
  // of those filters.
  switch (filter) {
    case ExpiryFilter::all:
      return true;
    case ExpiryFilter::healthy:
      return entry.hasHealthy;
    case ExpiryFilter::expiringSoon:
      return entry.hasExpiringSoon;
    case ExpiryFilter::expired:
      return entry.hasExpired;
  }
  return true;
}

// Needs only operator<, and values where neither is less count as equal.
template <typename T>
int threeWay(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// The sort's own measure; names compare by UTF-16 code units.
int comparePrimary(const InventoryEntry& a, const InventoryEntry& b, InventorySort sort) {
  switch (sort) {
    case InventorySort::name:
      return threeWay(a.nameKey(), b.nameKey());
    case InventorySort::availableStock:
      return threeWay(a.sellable, b.sellable);
    case InventorySort::sellingPrice:
      return threeWay(a.medicine.currentSellingPriceMinor, b.medicine.currentSellingPriceMinor);
    case InventorySort::nearestExpiry:
      // Only two missing days should get this far, because sortsBefore() settles the mixed case
      // first. Returning 0 leaves them to the id.
      if (!a.nearestExpiryDay || !b.nearestExpiryDay) return 0;
      return threeWay(*a.nearestExpiryDay, *b.nearestExpiryDay);
  }
  return 0;
}

// The direction turns only the primary measure: ties go to the id
// ascending, and medicines without a relevant batch stay last either way.
bool sortsBefore(const InventoryEntry& a, const InventoryEntry& b, InventorySort sort, bool ascending) {
  // Decided before the direction is applied; otherwise a descending sort would move the medicines
  // without a day to the front.
  if (sort == InventorySort::nearestExpiry && a.nearestExpiryDay.has_value() != b.nearestExpiryDay.has_value()) {
    return a.nearestExpiryDay.has_value();
  }
  const int primary = comparePrimary(a, b, sort);
  if (primary != 0) return ascending ? primary < 0 : primary > 0;
  return a.medicine.id < b.medicine.id;
}

}  // namespace

QString toName(StockFilter value) {
  static const char* const names[] = {"all", "inStock", "lowStock", "outOfStock"};
  return QLatin1String(names[static_cast<int>(value)]);
}

QString toName(ExpiryFilter value) {
  static const char* const names[] = {"all", "healthy", "expiringSoon", "expired"};
  return QLatin1String(names[static_cast<int>(value)]);
}

QString toName(InventorySort value) {
  static const char* const names[] = {"name", "availableStock", "nearestExpiry", "sellingPrice"};
  return QLatin1String(names[static_cast<int>(value)]);
}

// Page 5 of size 20 over 45 matches gives (45 + 19) / 20 = 3 pages, and the index is pulled back
// to 2, the last page. A size of 0 becomes 1 and a negative total counts as 0.
InventoryPaging inventoryPaging(std::int64_t page, std::int64_t pageSize, std::int64_t totalCount) {
  InventoryPaging paging;
  paging.pageSize = std::clamp<std::int64_t>(pageSize, 1, 100);
  paging.pageCount = (std::max<std::int64_t>(totalCount, 0) + paging.pageSize - 1) / paging.pageSize;
  // With no pages the upper bound would be -1, below the lower bound of 0, which std::clamp does
  // not allow.
  paging.pageIndex = paging.pageCount == 0 ? 0 : std::clamp<std::int64_t>(page, 0, paging.pageCount - 1);
  return paging;
}

MedicineInventory::MedicineInventory(SnapshotPtr snapshot) : snapshot_(std::move(snapshot)) {}

InventoryPage MedicineInventory::query(const InventoryQuery& query) const {
  // The typed text goes through medicineSearchKey() once, before the loop, so each entry costs
  // only substring tests.
  const QString key = medicineSearchKey(query.search);
  const InventoryCatalogue& catalogue = InventoryCatalogue::of(*snapshot_);

  // The rows point into the catalogue's entries, so filtering and sorting copy no medicine or
  // batch list.
  std::vector<const InventoryEntry*> rows;
  for (const InventoryEntry& entry : catalogue.entries()) {
    if (matchesSearch(entry, key) && matchesStockFilter(entry, query.stockFilter) &&
        matchesExpiryFilter(entry, query.expiryFilter)) {
      rows.push_back(&entry);
    }
  }
  std::stable_sort(rows.begin(), rows.end(), [&query](const InventoryEntry* a, const InventoryEntry* b) {
    return sortsBefore(*a, *b, query.sort, query.ascending);
  });

  InventoryPage page;
  // Counted before the page is cut, so it covers all matches. The paging below depends on it.
  page.totalCount = static_cast<std::int64_t>(rows.size());
  const InventoryPaging paging = inventoryPaging(query.page, query.pageSize, page.totalCount);
  page.pageCount = paging.pageCount;
  page.pageIndex = paging.pageIndex;
  const std::int64_t first = std::min(paging.offset(), page.totalCount);
  // For 45 matches and an offset of 40, the page runs from 40 to 45 and holds five items. With no
  // matches both bounds are 0 and the loop does not run.
  const std::int64_t last = std::min(first + paging.pageSize, page.totalCount);
  for (std::int64_t i = first; i < last; ++i) {
    const InventoryEntry& entry = *rows[static_cast<size_t>(i)];
    page.items.append(MedicineDetails(entry.medicine, snapshot_, entry.batches, catalogue.referenceDay()));
  }
  return page;
}

// An unknown id gives nullopt. The batches and reference day come ready from the catalogue, so the
// snapshot's batches are not scanned again.
std::optional<MedicineDetails> MedicineInventory::details(const QString& medicineId) const {
  const InventoryCatalogue& catalogue = InventoryCatalogue::of(*snapshot_);
  const InventoryEntry* entry = catalogue.find(medicineId);
  if (!entry) return std::nullopt;
  return MedicineDetails(entry->medicine, snapshot_, entry->batches, catalogue.referenceDay());
}

}  // namespace carvelo
