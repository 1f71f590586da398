/*
 * Checks paging, search, filters, sorting and lookup of MedicineInventory against small hand-built
 * snapshots. medicine() and batch() make records, snapshotOf() puts them in a snapshot dated
 * kReference, and run() queries it for the whole result. idsOf() then reduces the page to ids, so
 * an expected list states both which medicines match and their order. Expiry dates matter relative
 * to kReference, so the date constants have to move together with it.
 */
#include "core/queries/medicine_inventory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace carvelo {
namespace medicine_inventory_test {

// Reference day 2026-11-10; the near-expiry limit is 2027-02-10.
const DateTime kReference = DateTime::wallClock(2026, 11, 10, 9, 30);
const DateTime kFar = DateTime::utc(2028, 6, 30);
const DateTime kSoon = DateTime::utc(2026, 12, 15);
// One day before kReference is already expired, while a batch dated kReference itself is still
// sellable.
const DateTime kYesterday = DateTime::utc(2026, 11, 9);

using Ids = std::vector<std::string>;

Medicine medicine(const QString& id, const QString& name, std::int64_t price = 100) {
  Medicine m;
  m.id = id;
  m.name = name;
  m.currentSellingPriceMinor = price;
  m.lowStockThreshold = 5;
  return m;
}

MedicineBatch batch(const QString& id, const QString& medicineId, std::int64_t quantity, const DateTime& expiresAt,
                    const QString& number = {}) {
  MedicineBatch b;
  b.id = id;
  b.medicineId = medicineId;
  b.batchNumber = number.isEmpty() ? id.toUpper() : number;
  b.manufacturedAt = DateTime::utc(2025, 1, 1);
  b.expiresAt = expiresAt;
  b.quantity = quantity;
  b.lowStockThreshold = 5;
  return b;
}

SnapshotPtr snapshotOf(QList<Medicine> medicines, QList<MedicineBatch> batches) {
  return DashboardSnapshot::create(
      {.referenceDate = kReference, .batches = std::move(batches), .medicines = std::move(medicines)});
}

Ids idsOf(const InventoryPage& page) {
  Ids ids;
  for (const auto& item : page.items) ids.push_back(item.medicine().id.toStdString());
  return ids;
}

// Overwrites the caller's page size with 100, the largest that inventoryPaging() lets through, so
// these snapshots fit on one page. The inventory is a temporary, so the returned items must stay
// usable without it.
InventoryPage run(const SnapshotPtr& snapshot, InventoryQuery query) {
  query.pageSize = 100;
  return MedicineInventory(snapshot).query(query);
}

TEST(InventoryPaging, ClampsSizeAndIndex) {
  struct Case {
    std::int64_t page, pageSize, total;
    InventoryPaging expected;
  };
  // Expected values are page size, page count and page index. The size is held to 1..100 and the
  // count is rounded up: 250 matches at size 500 become size 100 and 3 pages. The index is then
  // held to existing pages, so page 9 of 25 matches at size 10 becomes 2; without matches it is 0.
  const std::vector<Case> cases = {
      {0, 0, 3, {1, 3, 0}},    {0, 500, 250, {100, 3, 0}}, {9, 10, 25, {10, 3, 2}}, {-4, 10, 25, {10, 3, 0}},
      {1, 10, 20, {10, 2, 1}}, {3, 10, 0, {10, 0, 0}},     {0, -7, 2, {1, 2, 0}},   {1, 10, 10, {10, 1, 0}},
  };
  for (const Case& c : cases) {
    const InventoryPaging paging = inventoryPaging(c.page, c.pageSize, c.total);
    EXPECT_EQ(paging.pageSize, c.expected.pageSize) << c.page << "/" << c.pageSize << "/" << c.total;
    EXPECT_EQ(paging.pageCount, c.expected.pageCount) << c.page << "/" << c.pageSize << "/" << c.total;
    EXPECT_EQ(paging.pageIndex, c.expected.pageIndex) << c.page << "/" << c.pageSize << "/" << c.total;
  }
}

TEST(MedicineInventory, PagesTheSortedMatches) {
  QList<Medicine> medicines;
  // Names run against the ids: m0 is N6 and m6 is N0, so sorting by name has to reverse the
  // insertion order.
  for (int i = 0; i < 7; ++i)
    medicines.append(medicine(QStringLiteral("m%1").arg(i), QStringLiteral("N%1").arg(6 - i)));
  const MedicineInventory inventory(snapshotOf(medicines, {}));

  // Seven matches at size 3 make pages of 3, 3 and 1; page 99 falls back to index 2, which holds
  // just N6, that is m0.
  const InventoryPage last = inventory.query({.page = 99, .pageSize = 3});
  EXPECT_EQ(idsOf(last), (Ids{"m0"}));
  EXPECT_EQ(last.totalCount, 7);
  EXPECT_EQ(last.pageCount, 3);
  EXPECT_EQ(last.pageIndex, 2);

  const InventoryPage first = inventory.query({.page = -1, .pageSize = 0});
  EXPECT_EQ(idsOf(first), (Ids{"m6"}));
  EXPECT_EQ(first.pageCount, 7);
  EXPECT_EQ(first.pageIndex, 0);

  const InventoryPage none = inventory.query({.search = QStringLiteral("nothing"), .page = 2});
  EXPECT_TRUE(none.items.isEmpty());
  EXPECT_EQ(none.totalCount, 0);
  EXPECT_EQ(none.pageCount, 0);
  EXPECT_EQ(none.pageIndex, 0);
}

TEST(MedicineInventory, SearchesNamesAndBatchNumbersButNotTheCategory) {
  Medicine byName = medicine(QStringLiteral("a"), QStringLiteral("Paracetamol 500"));
  Medicine byGeneric = medicine(QStringLiteral("b"), QStringLiteral("Calpol"));
  byGeneric.generic = QStringLiteral("Acetaminophen   Para\tform");
  Medicine byMaker = medicine(QStringLiteral("c"), QStringLiteral("Zed"));
  byMaker.manufacturer = QStringLiteral("Paramount Labs");
  Medicine byBatch = medicine(QStringLiteral("d"), QStringLiteral("Brufen"));
  Medicine byCategory = medicine(QStringLiteral("e"), QStringLiteral("Omeprazole"));
  byCategory.category = QStringLiteral("Paracetamol family");
  // The batch of d is empty and expired and still makes d findable: search doesn't look at stock.
  const auto snapshot =
      snapshotOf({byName, byGeneric, byMaker, byBatch, byCategory},
                 {batch(QStringLiteral("d1"), QStringLiteral("d"), 0, kYesterday, QStringLiteral("xPaRa-7"))});

  struct Case {
    const char* search;
    Ids expected;
  };
  // Results come in name order, from Brufen to Zed. The search text is trimmed, case is ignored,
  // and a blank text matches everything. A run of white space in a searched field counts as one
  // space, so "para form" finds the generic name of b across its tab.
  const std::vector<Case> cases = {
      {"  PARA ", {"d", "b", "a", "c"}},
      {"", {"d", "b", "e", "a", "c"}},
      {" \t ", {"d", "b", "e", "a", "c"}},
      {"para form", {"b"}},
      {"family", {}},
      {"para-7", {"d"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(idsOf(run(snapshot, {.search = QString::fromUtf8(c.search)})), c.expected) << c.search;
  }
}

// One medicine per situation; ids keep the expected lists readable.
SnapshotPtr stockSituations() {
  return snapshotOf(
      {medicine("plenty", "A"), medicine("low", "B"), medicine("expiredOnly", "C"), medicine("none", "D"),
       medicine("soon", "E"), medicine("emptyExpired", "F"), medicine("mixed", "G")},
      {batch("p1", "plenty", 50, kFar), batch("l1", "low", 5, kFar), batch("x1", "expiredOnly", 8, kYesterday),
       batch("s1", "soon", 20, kSoon), batch("e1", "emptyExpired", 0, kYesterday), batch("e2", "emptyExpired", 9, kFar),
       batch("g1", "mixed", 3, kYesterday), batch("g2", "mixed", 7, kReference)});
}

TEST(MedicineInventory, StockFilterLooksAtSellableStock) {
  const auto snapshot = stockSituations();
  struct Case {
    StockFilter filter;
    Ids expected;
  };
  // Expired units don't count, so expiredOnly with 8 units is out of stock, like none, which has
  // no batch. 5 units reach the threshold and are low, but also in stock. mixed has 3 expired
  // units and 7 that expire on the reference day, so 7 are sellable.
  const std::vector<Case> cases = {
      {StockFilter::all, {"plenty", "low", "expiredOnly", "none", "soon", "emptyExpired", "mixed"}},
      {StockFilter::inStock, {"plenty", "low", "soon", "emptyExpired", "mixed"}},
      {StockFilter::lowStock, {"low"}},
      {StockFilter::outOfStock, {"expiredOnly", "none"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(idsOf(run(snapshot, {.stockFilter = c.filter})), c.expected) << toName(c.filter).toStdString();
  }
}

TEST(MedicineInventory, ExpiryFilterIgnoresEmptyBatches) {
  const auto snapshot = stockSituations();
  struct Case {
    ExpiryFilter filter;
    Ids expected;
  };
  // One non-empty batch in the given state is enough, so mixed is listed under both expiringSoon
  // and expired. emptyExpired is healthy because its expired batch holds 0 units, and none has no
  // batch to match.
  const std::vector<Case> cases = {
      {ExpiryFilter::all, {"plenty", "low", "expiredOnly", "none", "soon", "emptyExpired", "mixed"}},
      {ExpiryFilter::healthy, {"plenty", "low", "emptyExpired"}},
      {ExpiryFilter::expiringSoon, {"soon", "mixed"}},
      {ExpiryFilter::expired, {"expiredOnly", "mixed"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(idsOf(run(snapshot, {.expiryFilter = c.filter})), c.expected) << toName(c.filter).toStdString();
  }
  const auto expiredOnly = MedicineInventory(snapshot).details(QStringLiteral("expiredOnly"));
  ASSERT_TRUE(expiredOnly.has_value());
  EXPECT_EQ(expiredOnly->primaryStatus(), InventoryStatus::expired);
}

TEST(MedicineInventory, TiesFallToTheIdAscendingInBothDirections) {
  const auto snapshot =
      snapshotOf({medicine("m3", "  paracetamol ", 300), medicine("m1", "Cetirizine", 100),
                  medicine("m2", "PARACETAMOL", 300), medicine("m0", "Amoxicillin", 200)},
                 {batch("b3", "m3", 10, kFar), batch("b1", "m1", 20, kFar), batch("b2", "m2", 10, kFar),
                  batch("b0", "m0", 5, kFar), batch("b0x", "m0", 5, kFar)});
  struct Case {
    InventorySort sort;
    bool ascending;
    Ids expected;
  };
  // Names are compared trimmed and without case, so m2 and m3 tie; m0 joins their stock tie with 5
  // + 5 = 10. Descending turns round the compared value but not the id tie-break, so it isn't the
  // ascending list reversed.
  const std::vector<Case> cases = {
      {InventorySort::name, true, {"m0", "m1", "m2", "m3"}},
      {InventorySort::name, false, {"m2", "m3", "m1", "m0"}},
      {InventorySort::availableStock, true, {"m0", "m2", "m3", "m1"}},
      {InventorySort::availableStock, false, {"m1", "m0", "m2", "m3"}},
      {InventorySort::sellingPrice, true, {"m1", "m0", "m2", "m3"}},
      {InventorySort::sellingPrice, false, {"m2", "m3", "m0", "m1"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(idsOf(run(snapshot, {.sort = c.sort, .ascending = c.ascending})), c.expected)
        << toName(c.sort).toStdString() << " " << c.ascending;
  }
}

TEST(MedicineInventory, NearestExpiryKeepsMedicinesWithoutStockLast) {
  const auto snapshot =
      snapshotOf({medicine("z-empty", "A"), medicine("late", "B"), medicine("a-none", "C"), medicine("early", "D"),
                  medicine("expired", "E"), medicine("tie", "F")},
                 {batch("e1", "z-empty", 0, kSoon), batch("l1", "late", 1, kFar), batch("l0", "late", 1, kYesterday),
                  batch("r1", "early", 1, kSoon), batch("x1", "expired", 4, kYesterday), batch("t1", "tie", 1, kSoon)});
  // late sorts by its sellable batch in 2028, not by the one that expired yesterday; expired has
  // no sellable batch and falls back to its past date. early and tie share a date and go by id.
  EXPECT_EQ(idsOf(run(snapshot, {.sort = InventorySort::nearestExpiry})),
            (Ids{"expired", "early", "tie", "late", "a-none", "z-empty"}));
  // Medicines without units stay at the end in this direction too, and in id order, although their
  // names, A and C, would put z-empty first.
  EXPECT_EQ(idsOf(run(snapshot, {.sort = InventorySort::nearestExpiry, .ascending = false})),
            (Ids{"late", "early", "tie", "expired", "a-none", "z-empty"}));
}

TEST(MedicineInventory, PageItemsEqualTheirOwnDetails) {
  const auto snapshot = stockSituations();
  const MedicineInventory inventory(snapshot);
  for (const auto& item : inventory.query({.pageSize = 100}).items) {
    const auto details = inventory.details(item.medicine().id);
    ASSERT_TRUE(details.has_value());
    EXPECT_EQ(item.batches(), details->batches());
    EXPECT_EQ(item.snapshot(), snapshot);
    EXPECT_EQ(item.primaryStatus(), details->primaryStatus());
  }
}

// A snapshot may hold the same id twice; lookup then returns the first in list order. Ids are
// matched with case, so M1 finds nothing.
TEST(MedicineInventory, DetailsOfTheFirstMedicineWithTheId) {
  const auto snapshot = snapshotOf({medicine("m1", "First"), medicine("m1", "Second")}, {});
  const MedicineInventory inventory(snapshot);
  ASSERT_TRUE(inventory.details(QStringLiteral("m1")).has_value());
  EXPECT_EQ(inventory.details(QStringLiteral("m1"))->medicine().name, QStringLiteral("First"));
  EXPECT_FALSE(inventory.details(QStringLiteral("M1")).has_value());
}

}  // namespace medicine_inventory_test
}  // namespace carvelo
