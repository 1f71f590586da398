/*
 * Builds one small shop snapshot and checks the per-medicine entries and the totals that the
 * catalogue derives from it. The figures are compared twice: against MedicineDetails, which works
 * out one medicine at a time from the same snapshot, and against sums written out by hand. The
 * catalogue is taken by reference from the snapshot, so the test holds the SnapshotPtr for as long
 * as it reads entries.
 */
#include "core/queries/inventory_catalogue.h"

#include "core/queries/medicine_inventory.h"

#include <gtest/gtest.h>

namespace carvelo {
namespace inventory_catalogue_test {

const DateTime kReference = DateTime::wallClock(2026, 11, 10, 9, 30);

Medicine medicine(const QString& id, const QString& name, std::int64_t price) {
  Medicine m;
  m.id = id;
  m.name = name;
  m.currentSellingPriceMinor = price;
  m.lowStockThreshold = 5;
  return m;
}

MedicineBatch batch(const QString& id, const QString& medicineId, std::int64_t quantity, const DateTime& expiresAt) {
  MedicineBatch b;
  b.id = id;
  b.medicineId = medicineId;
  b.batchNumber = id.toUpper();
  b.manufacturedAt = DateTime::utc(2025, 1, 1);
  b.expiresAt = expiresAt;
  b.quantity = quantity;
  return b;
}

// On 2026-11-10 b1 is expired, b3 expires within the near-expiry period and b4 is empty. The id m1
// appears twice with different prices, so lookups and sums must cope with duplicate ids.
SnapshotPtr shop() {
  return DashboardSnapshot::create(
      {.referenceDate = kReference,
       .batches = {batch("b2", "m1", 10, DateTime::utc(2028, 1, 1)), batch("b1", "m1", 4, DateTime::utc(2026, 11, 1)),
                   batch("b3", "m2", 3, DateTime::utc(2026, 12, 1)), batch("b4", "m1", 0, DateTime::utc(2026, 12, 1))},
       .medicines = {medicine("m1", "Alpha", 1000), medicine("m2", "Beta", 250), medicine("m1", "Alpha copy", 5)}});
}

TEST(InventoryCatalogue, OnePassGivesEveryMedicinesFiguresAndTheSums) {
  const SnapshotPtr snapshot = shop();
  const InventoryCatalogue& catalogue = InventoryCatalogue::of(*snapshot);
  EXPECT_EQ(&catalogue, &InventoryCatalogue::of(*snapshot)) << "kept with the snapshot";
  ASSERT_EQ(catalogue.entries().size(), 3u);
  for (const InventoryEntry& entry : catalogue.entries()) {
    const MedicineDetails details(entry.medicine, snapshot);
    EXPECT_EQ(entry.sellable, details.sellableQuantity());
    EXPECT_EQ(entry.physical, details.physicalQuantity());
    EXPECT_EQ(entry.status, details.primaryStatus());
    EXPECT_EQ(entry.lowStock, details.isLowStock());
    EXPECT_EQ(entry.batches, details.batches());
  }
  const InventoryEntry& alpha = catalogue.entries()[0];
  // The name is folded to lower case, and the batch keys follow in id order although the fixture
  // adds b2 before b1.
  EXPECT_EQ(alpha.searchKeys, (QStringList{"alpha", "", "", "b1", "b2", "b4"}));
  EXPECT_TRUE(alpha.hasHealthy);
  EXPECT_TRUE(alpha.hasExpired);
  EXPECT_FALSE(alpha.hasExpiringSoon) << "the empty batch does not count";
  EXPECT_TRUE(catalogue.entries()[1].hasExpiringSoon);

  // Both copies of m1 share its batches; the sums count each medicine.
  EXPECT_EQ(catalogue.sellableUnits(), 10 + 3 + 10);
  EXPECT_EQ(catalogue.physicalUnits(), 14 + 3 + 14);
  // Only sellable units are priced: the 4 expired units of b1 add nothing, giving 10000 + 750 + 50
  // = 10800.
  EXPECT_EQ(catalogue.retailValueMinor(), 10 * 1000 + 3 * 250 + 10 * 5);
  EXPECT_EQ(catalogue.find("m1")->medicine.name, "Alpha") << "the first medicine with the id";
  EXPECT_EQ(catalogue.find("nope"), nullptr);
  EXPECT_EQ(MedicineInventory(snapshot).details("m1")->medicine().name, "Alpha");
}

}  // namespace inventory_catalogue_test
}  // namespace carvelo
