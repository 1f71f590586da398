/*
 * Runs medicine writes one step at a time through the shared write runner. Both public writes wrap
 * their argument in an operation on a repository, and a common step looks that repository up and
 * submits the operation.
 */
#include "app/medicine_command_runner.h"

#include "app/app_scope.h"

namespace carvelo {

MedicineCommands::MedicineCommands(AppScope& scope, QObject* parent) : WriteRunner(scope, kMedicineBusyText, parent) {}

QFuture<SnapshotPtr> MedicineCommands::edit(const EditMedicineCommand& command) {
  return runStep([command](MedicineRepository& repository) { return repository.editMedicine(command); });
}

QFuture<SnapshotPtr> MedicineCommands::run(const MedicineOperation& operation) {
  return runStep([operation](MedicineRepository& repository) { return repository.runMedicineOperation(operation); });
}

// Reads as done before the first write as well, since only a running or failed write is told
// apart.
MedicineCommands::State MedicineCommands::state() const {
  if (busy()) return State::loading;
  return failure() ? State::failed : State::done;
}

QFuture<SnapshotPtr> MedicineCommands::runStep(const Operation& operation) {
  MedicineRepository* repository = scope_.medicineRepository();
  // A missing repository is reported through the first argument; the operation dereferences the
  // pointer, so it must not run in that case.
  return runOne(repository != nullptr, [&operation, repository] { return operation(*repository); });
}

}  // namespace carvelo
