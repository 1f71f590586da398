#pragma once

#include "data/operation_queue.h"
#include "data/repositories.h"

#include <memory>

namespace carvelo {

// The medicine commands over a seed repository: it loads the seed once and
// from then on works on its own cached snapshot. Operations are queued; a
// refused command leaves the cache as it was.
class SessionMedicineRepository : public MedicineRepository {
 public:
  explicit SessionMedicineRepository(std::shared_ptr<DemoRepository> seed);

  QFuture<SnapshotPtr> loadDashboard() override;
  // Takes the seed's reset and works on it from then on.
  QFuture<SnapshotPtr> resetDemoData() override;
  QFuture<SnapshotPtr> registerMedicine(const RegisterMedicineCommand& command) override;
  QFuture<SnapshotPtr> editMedicine(const EditMedicineCommand& command) override;
  QFuture<SnapshotPtr> addBatch(const AddBatchCommand& command) override;

 private:
  // Both run on the queue only.
  SnapshotPtr load();
  QFuture<SnapshotPtr> mutate(std::function<SnapshotPtr(const DashboardSnapshot&)> step);

  std::shared_ptr<DemoRepository> seed_;
  SnapshotPtr cached_;
  // Last: destroyed first, so pending operations finish while the rest lives.
  OperationQueue queue_;
};

}  // namespace carvelo
