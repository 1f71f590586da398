/*
 * Tests that the repository loads its seed once, runs queued commands one after the other, and
 * keeps the last good snapshot as its cache. Each test starts from a seed with no medicines, so
 * generated IDs such as medicine-1 are known in advance. An accepted command's future yields the
 * new snapshot, a refused one raises a validation exception when awaited, and loadDashboard then
 * shows which snapshot is cached.
 */
#include "data/session_medicine_repository.h"

#include "core/async/futures.h"
#include "core/support/validation_exceptions.h"
#include "data/snapshot_seed.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace carvelo {
namespace session_medicine_repository_test {

// A seed that counts how often it is asked for its snapshot.
class CountingSeed : public DemoRepository {
 public:
  explicit CountingSeed(SnapshotPtr snapshot) : snapshot_(std::move(snapshot)) {}

  QFuture<SnapshotPtr> loadDashboard() override {
    ++loads;
    return readyFuture(snapshot_);
  }
  QFuture<SnapshotPtr> resetDemoData() override { return readyFuture(snapshot_); }

  std::atomic<int> loads{0};

 private:
  SnapshotPtr snapshot_;
};

SnapshotPtr seedSnapshot() {
  SnapshotData data;
  data.referenceDate = DateTime::utc(2026, 11, 10);
  return DashboardSnapshot::create(data);
}

// All but the name is fixed and valid against the seed: bought at 200, sold at 250 with a limit of
// 300, made before the reference date of 2026-11-10 and expiring after it.
RegisterMedicineCommand registration(const QString& name) {
  RegisterMedicineCommand command;
  command.medicine.name = name;
  command.medicine.mrpMinor = 300;
  command.medicine.currentSellingPriceMinor = 250;
  command.batch.batchNumber = QStringLiteral("B-1");
  command.batch.manufacturedAt = DateTime::utc(2026, 1, 1);
  command.batch.expiresAt = DateTime::utc(2027, 1, 1);
  command.batch.initialQuantity = 5;
  command.batch.purchaseRateMinor = 200;
  return command;
}

// Gives the text of a refusal, or an empty string if the command went through. Other kinds of
// exception pass on and fail the test.
QString refusalText(QFuture<SnapshotPtr> future) {
  try {
    (void)awaitResult(future);
  } catch (const MedicineValidationException& refused) {
    return refused.toString();
  }
  return {};
}

TEST(SessionMedicineRepositoryTest, LoadsTheSeedOnceAndKeepsItsSnapshot) {
  const SnapshotPtr seed = seedSnapshot();
  auto counting = std::make_shared<CountingSeed>(seed);
  SessionMedicineRepository repository(counting);
  EXPECT_EQ(repository.loadDashboard().result(), seed);
  EXPECT_EQ(repository.loadDashboard().result(), seed);
  EXPECT_EQ(counting->loads, 1);
}

TEST(SessionMedicineRepositoryTest, QueuedCommandsSeeEarlierResultsAndARefusalBlocksNothing) {
  SessionMedicineRepository repository(std::make_shared<SnapshotSeed>(seedSnapshot()));

  // Issued without waiting: each starts only after the previous one ended.
  auto first = repository.registerMedicine(registration(QStringLiteral("Cetirizine")));
  // Differs from the first name only in case and outer spaces. The seed has no medicines, so a
  // refusal here means that this command saw the first one's result.
  auto duplicate = repository.registerMedicine(registration(QStringLiteral(" cetirizine ")));
  AddBatchCommand addBatch;
  addBatch.medicineId = QStringLiteral("medicine-1");
  addBatch.batch = registration({}).batch;
  addBatch.batch.batchNumber = QStringLiteral("B-2");
  auto added = repository.addBatch(addBatch);

  const SnapshotPtr afterFirst = first.result();
  EXPECT_EQ(refusalText(duplicate),
            QStringLiteral("MedicineValidationException: {medicine.name: Medicine already exists. "
                           "Use Add Batch for this medicine.}"));
  const SnapshotPtr afterAdd = added.result();
  // Checked after the later add has finished: the earlier snapshot still has its one batch, so a
  // command makes a new snapshot and leaves the old one as it was.
  EXPECT_EQ(afterFirst->batches().size(), 1);
  ASSERT_EQ(afterAdd->batches().size(), 2);
  // The refused registration in between used up no batch number.
  EXPECT_EQ(afterAdd->batches().last().id, QStringLiteral("batch-2"));
  EXPECT_EQ(repository.loadDashboard().result(), afterAdd);
}

TEST(SessionMedicineRepositoryTest, ARefusedCommandLeavesTheCachedSnapshot) {
  SessionMedicineRepository repository(std::make_shared<SnapshotSeed>(seedSnapshot()));
  const SnapshotPtr registered = repository.registerMedicine(registration(QStringLiteral("Cetirizine"))).result();

  EditMedicineCommand edit;
  edit.medicineId = QStringLiteral("medicine-1");
  edit.medicine = registration(QStringLiteral("Cetirizine 10")).medicine;
  edit.medicine.lowStockThreshold = -1;
  EXPECT_EQ(refusalText(repository.editMedicine(edit)),
            QStringLiteral("MedicineValidationException: {medicine.lowStockThreshold: Enter an "
                           "integer from 0 through 1000000.}"));
  EXPECT_EQ(repository.loadDashboard().result(), registered);

  // Only this value changes, so the refusal above was due to the -1 alone, one below the lowest
  // allowed value.
  edit.medicine.lowStockThreshold = 2;
  const SnapshotPtr edited = repository.editMedicine(edit).result();
  EXPECT_EQ(edited->medicines().first().name, QStringLiteral("Cetirizine 10"));
  EXPECT_EQ(repository.loadDashboard().result(), edited);
}

}  // namespace session_medicine_repository_test
}  // namespace carvelo
