/*
 * Checks the lists of positions that tell where a medicine's or a batch's records sit in a
 * snapshot's stored lists. MedicineActivity::of keeps one such set per snapshot, and after a write
 * the set is either extended from the earlier one or built anew. Positions are only right for the
 * lists they were made from, so the tests compare a carried set with a fresh one and also move a
 * line to another medicine.
 */
#include "core/records/medicine_activity.h"

#include "core/records/dashboard_snapshot.h"

#include <gtest/gtest.h>

#include <vector>

namespace carvelo {
namespace medicine_activity_test {

SaleLine saleLine(const QString& id, const QString& medicineId) {
  SaleLine line;
  line.id = id;
  line.medicineId = medicineId;
  line.batchId = medicineId + QStringLiteral("-b");
  line.date = DateTime::utc(2026, 1, 1);
  return line;
}

StockMovement movement(const QString& id, const QString& batchId) {
  StockMovement made;
  made.id = id;
  made.batchId = batchId;
  made.date = DateTime::utc(2026, 1, 1);
  return made;
}

// A null pointer, which stands for no records, becomes an empty list here. A test that cares about
// the difference must look at the pointer itself.
std::vector<qsizetype> positions(const MedicineActivity::Positions* found) {
  std::vector<qsizetype> list;
  if (found) {
    for (const qsizetype i : *found) list.push_back(i);
  }
  return list;
}

SnapshotPtr shop() {
  SnapshotData data;
  data.referenceDate = DateTime::utc(2026, 11, 10);
  // Every third line, starting with the first, is for m2: positions 0, 3 and on to 597, which
  // makes 200 of the 600. The rest are for m1.
  for (int i = 0; i < 600; ++i) data.saleLines.append(saleLine(QStringLiteral("l%1").arg(i), i % 3 ? "m1" : "m2"));
  data.stockMovements = {movement("s1", "b1"), movement("s2", "b2"), movement("s3", "b1")};
  data.openingBalances = {OpeningBalance{DateTime::utc(2026, 1, 1), "b2", 5, std::nullopt, "Opening"}};
  return DashboardSnapshot::create(std::move(data));
}

TEST(MedicineActivity, PositionsByMedicineAndBatchInStoredOrder) {
  const SnapshotPtr snapshot = shop();
  const MedicineActivity& activity = MedicineActivity::of(*snapshot);
  EXPECT_EQ(&activity, &MedicineActivity::of(*snapshot)) << "kept with the snapshot";
  EXPECT_EQ(positions(activity.saleLines("m2")).size(), 200u);
  EXPECT_EQ(positions(activity.saleLines("m2")).front(), 0);
  EXPECT_EQ(positions(activity.movements("b1")), (std::vector<qsizetype>{0, 2}));
  EXPECT_EQ(positions(activity.openings("b2")), (std::vector<qsizetype>{0}));
  EXPECT_EQ(activity.purchaseLines("m1"), nullptr);
}

TEST(MedicineActivity, AWriteCarriesItOverOrHasItBuiltAnew) {
  const SnapshotPtr before = shop();
  // Called for its effect: the activity of the first snapshot has to exist before the write, or
  // there would be nothing to carry over.
  MedicineActivity::of(*before);

  PersistentList<SaleLine> appended = before->saleLines();
  appended.append(saleLine("new", "m2"));
  PersistentList<StockMovement> moved = before->stockMovements();
  moved.append(movement("s4", "b1"));
  const SnapshotPtr after = before->copyWith({.saleLines = appended, .stockMovements = moved});
  const MedicineActivity& carried = MedicineActivity::of(*after);
  // Built straight from the new snapshot, with no earlier set involved, so it serves as the
  // expected answer.
  const MedicineActivity fresh(*after);
  for (const char* medicine : {"m1", "m2"}) {
    EXPECT_EQ(positions(carried.saleLines(medicine)), positions(fresh.saleLines(medicine))) << medicine;
  }
  // The appended movement takes position 3, and the earlier positions of b1 stay valid because
  // nothing before them moved.
  EXPECT_EQ(positions(carried.movements("b1")), (std::vector<qsizetype>{0, 2, 3}));

  // A line moved to another medicine in place: the part is built anew.
  PersistentList<SaleLine> changed = before->saleLines();
  changed.replace(1, saleLine("l1", "m3"));
  EXPECT_EQ(MedicineActivity::derive(MedicineActivity::of(*before), *before, *before->copyWith({.saleLines = changed})),
            nullptr);
  const SnapshotPtr rebuilt = before->copyWith({.saleLines = changed});
  EXPECT_EQ(positions(MedicineActivity::of(*rebuilt).saleLines("m3")), (std::vector<qsizetype>{1}));
}

}  // namespace medicine_activity_test
}  // namespace carvelo
