#include "app/medicine_command_runner.h"

#include "app/app_scope.h"
#include "app/refreshing_write.h"
#include "core/async/futures.h"
#include "core/support/errors.h"

namespace carvelo {

MedicineCommands::MedicineCommands(AppScope& scope, QObject* parent) : QObject(parent), scope_(scope) {}

QFuture<SnapshotPtr> MedicineCommands::registerMedicine(const RegisterMedicineCommand& command) {
  return runStep([command](MedicineRepository& repository) { return repository.registerMedicine(command); });
}

QFuture<SnapshotPtr> MedicineCommands::edit(const EditMedicineCommand& command) {
  return runStep([command](MedicineRepository& repository) { return repository.editMedicine(command); });
}

QFuture<SnapshotPtr> MedicineCommands::addBatch(const AddBatchCommand& command) {
  return runStep([command](MedicineRepository& repository) { return repository.addBatch(command); });
}

QFuture<SnapshotPtr> MedicineCommands::run(const MedicineOperation& operation) {
  return runStep([operation](MedicineRepository& repository) { return repository.runMedicineOperation(operation); });
}

void MedicineCommands::publish(State state, std::exception_ptr failure) {
  state_ = state;
  failure_ = std::move(failure);
  emit stateChanged();
}

QFuture<SnapshotPtr> MedicineCommands::runStep(const Operation& operation) {
  if (busy_) return failedFuture<SnapshotPtr>(std::make_exception_ptr(StateError(kMedicineBusyText)));
  MedicineRepository* repository = scope_.medicineRepository();
  if (!repository) return failedFuture<SnapshotPtr>(std::make_exception_ptr(StateError(kMedicineReadOnlyText)));

  busy_ = true;
  publish(State::loading);
  return refreshingWrite(
      scope_, this, [&operation, repository] { return operation(*repository); },
      [this](const WriteOutcome& outcome) {
        busy_ = false;
        publish(outcome.failure ? State::failed : State::done, outcome.failure);
      });
}

}  // namespace carvelo
