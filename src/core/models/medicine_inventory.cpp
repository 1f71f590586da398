/*
 * Answers inventory list queries and single-medicine lookups over one snapshot of medicines and
 * batches. A query groups the batches by medicine, builds the details of each medicine, and drops
 * those that fail the search, stock or expiry filter. The survivors become rows carrying a
 * precomputed sort value, are sorted as a whole, and only then cut to the requested page, so
 * counts and order cover all matches. The same reference day is used for every medicine in a
 * query.
 */
#include "core/models/medicine_inventory.h"

#include "core/models/calendar.h"
#include "core/models/medicine_text.h"

#include <QHash>

#include <algorithm>
#include <utility>
#include <vector>

namespace carvelo {
namespace {

// Key empty, or contained in the key of the name, generic name,
// manufacturer or the number of any batch (empty ones too). The category
// is not searched.
bool matchesSearch(const MedicineDetails& details, const QString& key) {
  if (key.isEmpty()) return true;
  const Medicine& medicine = details.medicine();
  for (const QString* text : {&medicine.name, &medicine.generic, &medicine.manufacturer}) {
    // The key must already have gone through medicineSearchKey, as query does once up front; a raw
    // search text would be compared with normalized text.
    if (medicineSearchKey(*text).contains(key)) return true;
  }
  return std::any_of(details.batches().begin(), details.batches().end(),
                     [&key](const MedicineBatch& b) {
                       return medicineSearchKey(b.batchNumber).contains(key);
                     });
}

// Only sellable stock counts: a medicine whose stock has all expired is out
// of stock here.
bool matchesStockFilter(const MedicineDetails& details, StockFilter filter) {
  switch (filter) {
    case StockFilter::all:
      return true;
    case StockFilter::inStock:
      return details.sellableQuantity() >= 1;
    case StockFilter::lowStock:
      return details.isLowStock();
    case StockFilter::outOfStock:
      return details.sellableQuantity() == 0;
  }
  return true;
}

// Day 0 is not yet expired: with 0 remaining days a batch is expiring soon if nearExpiry() holds
// and healthy otherwise, while -1 makes it expired.
bool batchMatchesExpiryFilter(const MedicineBatch& batch, const DateTime& day, ExpiryFilter filter) {
  const BatchLifecycle lifecycle(batch, day);
  switch (filter) {
    case ExpiryFilter::all:
      return true;
    case ExpiryFilter::healthy:
      return lifecycle.remainingDays() >= 0 && !lifecycle.nearExpiry();
    case ExpiryFilter::expiringSoon:
      return lifecycle.nearExpiry();
    case ExpiryFilter::expired:
      return lifecycle.remainingDays() < 0;
  }
  return true;
}

// Some batch holding stock passes; empty batches never decide.
bool matchesExpiryFilter(const MedicineDetails& details, ExpiryFilter filter) {
  if (filter == ExpiryFilter::all) return true;
  return std::any_of(details.batches().begin(), details.batches().end(),
                     [&](const MedicineBatch& batch) {
                       return batch.quantity > 0 &&
                              batchMatchesExpiryFilter(batch, details.referenceDay(), filter);
                     });
}

// A kept medicine with the one sort value its query needs, computed once.
struct InventoryRow {
  MedicineDetails details;
  QString nameKey;
  std::int64_t number = 0;  // sellable units or selling price
  // Stays empty for the other sorts, and for a medicine without a relevant batch.
  std::optional<std::int64_t> nearestExpiryDay;
};

InventoryRow rowOf(MedicineDetails details, InventorySort sort) {
  // The details are moved into the row first, so everything below must read row.details; the
  // parameter is already moved from.
  InventoryRow row{std::move(details), {}, 0, std::nullopt};
  switch (sort) {
    case InventorySort::name:
      row.nameKey = medicineSearchKey(row.details.medicine().name);
      break;
    case InventorySort::availableStock:
      row.number = row.details.sellableQuantity();
      break;
    case InventorySort::nearestExpiry:
      if (const auto batch = row.details.nearestRelevantBatch()) {
        // Reduced to the inventory day, so batches expiring at different times on the same day tie
        // and fall through to the id.
        row.nearestExpiryDay = inventoryDay(batch->expiresAt).fieldMicros();
      }
      break;
    case InventorySort::sellingPrice:
      row.number = row.details.medicine().currentSellingPriceMinor;
      break;
  }
  return row;
}

template <typename T>
int threeWay(const T& a, const T& b) {
  // Needs only operator<, and avoids the overflow that subtracting two large values could cause.
  return a < b ? -1 : (b < a ? 1 : 0);
}

// The sort's own measure; names compare by UTF-16 code units.
int comparePrimary(const InventoryRow& a, const InventoryRow& b, InventorySort sort) {
  switch (sort) {
    case InventorySort::name:
      return threeWay(a.nameKey, b.nameKey);
    case InventorySort::availableStock:
    case InventorySort::sellingPrice:
      return threeWay(a.number, b.number);
    case InventorySort::nearestExpiry:
      // sortsBefore has already settled the case where just one side has a day, so this tie is for
      // two medicines without one.
      if (!a.nearestExpiryDay || !b.nearestExpiryDay) return 0;
      return threeWay(*a.nearestExpiryDay, *b.nearestExpiryDay);
  }
  return 0;
}

// The direction turns only the primary measure: ties go to the id
// ascending, and medicines without a relevant batch stay last either way.
bool sortsBefore(const InventoryRow& a, const InventoryRow& b, InventorySort sort, bool ascending) {
  // Must come before the direction is applied; otherwise a descending sort would put medicines
  // without a relevant batch first.
  if (sort == InventorySort::nearestExpiry &&
      a.nearestExpiryDay.has_value() != b.nearestExpiryDay.has_value()) {
    return a.nearestExpiryDay.has_value();
  }
  const int primary = comparePrimary(a, b, sort);
  if (primary != 0) return ascending ? primary < 0 : primary > 0;
  return a.details.medicine().id < b.details.medicine().id;
}

// Each medicine's batches ordered by id, grouped in one pass so a page
// costs one walk over the batches rather than one per medicine.
QHash<QString, QList<MedicineBatch>> batchesByMedicine(
    const PersistentList<MedicineBatch>& batches) {
  QHash<QString, QList<MedicineBatch>> groups;
  for (const MedicineBatch& batch : batches) {
    // Batches without a medicine id join no group, so they affect no filter, sort or result of a
    // query.
    if (batch.medicineId) groups[*batch.medicineId].append(batch);
  }
  for (QList<MedicineBatch>& group : groups) {
    std::stable_sort(group.begin(), group.end(),
                     [](const MedicineBatch& a, const MedicineBatch& b) { return a.id < b.id; });
  }
  return groups;
}

}  // namespace

QString toName(StockFilter value) {
  // Indexed by the enumerator's numeric value, so the entries must follow the enum's order, and a
  // new enumerator needs its name here too.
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

// Bounds any request to a valid page. With 45 matches and a page size of 20, pageCount is (45 +
// 19) / 20 = 3, and a request for page 7 gives index 2. With no matches, both count and index are
// 0.
InventoryPaging inventoryPaging(std::int64_t page, std::int64_t pageSize, std::int64_t totalCount) {
  InventoryPaging paging;
  // Clamped before the division below, which a page size of 0 would otherwise break.
  paging.pageSize = std::clamp<std::int64_t>(pageSize, 1, 100);
  paging.pageCount = (std::max<std::int64_t>(totalCount, 0) + paging.pageSize - 1) / paging.pageSize;
  paging.pageIndex = paging.pageCount == 0 ? 0 : std::clamp<std::int64_t>(page, 0, paging.pageCount - 1);
  return paging;
}

// The snapshot must not be null, since both query and details dereference it directly.
MedicineInventory::MedicineInventory(SnapshotPtr snapshot) : snapshot_(std::move(snapshot)) {}

InventoryPage MedicineInventory::query(const InventoryQuery& query) const {
  const QString key = medicineSearchKey(query.search);
  const DateTime referenceDay = inventoryDay(snapshot_->referenceDate());
  const QHash<QString, QList<MedicineBatch>> groups = batchesByMedicine(snapshot_->batches());

  std::vector<InventoryRow> rows;
  for (const Medicine& medicine : snapshot_->medicines()) {
    // A medicine without batches gets an empty list from value(), so it is still listed if the
    // filters allow it.
    MedicineDetails details(medicine, snapshot_, groups.value(medicine.id), referenceDay);
    if (!matchesSearch(details, key) || !matchesStockFilter(details, query.stockFilter) ||
        !matchesExpiryFilter(details, query.expiryFilter)) {
      continue;
    }
    rows.push_back(rowOf(std::move(details), query.sort));
  }
  std::stable_sort(rows.begin(), rows.end(), [&query](const InventoryRow& a, const InventoryRow& b) {
    // The id tie-break keeps the order the same between calls on one snapshot, so consecutive
    // pages neither repeat nor skip a medicine.
    return sortsBefore(a, b, query.sort, query.ascending);
  });

  InventoryPage page;
  page.totalCount = static_cast<std::int64_t>(rows.size());
  const InventoryPaging paging = inventoryPaging(query.page, query.pageSize, page.totalCount);
  page.pageCount = paging.pageCount;
  page.pageIndex = paging.pageIndex;
  const std::int64_t first = std::min(paging.offset(), page.totalCount);
  // The last page may be short: with 45 rows, a page size of 20 and first at 40, last is min(60,
  // 45) = 45, giving five items.
  const std::int64_t last = std::min(first + paging.pageSize, page.totalCount);
  for (std::int64_t i = first; i < last; ++i) page.items.append(std::move(rows[i].details));
  return page;
}

// Scans the medicines in order and returns the first with this id, or nullopt if there is none. No
// batch list or reference day is passed here, unlike in query.
std::optional<MedicineDetails> MedicineInventory::details(const QString& medicineId) const {
  for (const Medicine& medicine : snapshot_->medicines()) {
    if (medicine.id == medicineId) return MedicineDetails(medicine, snapshot_);
  }
  return std::nullopt;
}

}  // namespace carvelo
