/*
 * Runs the medicine writes one at a time and reports how the current one stands. The public writes
 * each wrap one repository call in a lambda and hand it to runStep, which turns away a second
 * write while busy_ is set, watches the repository's future and passes the outcome on through a
 * promise of its own. medicineCommandsProvider gives a scope one runner, so callers that go
 * through it share the same busy flag and state.
 */
#include "features/medicines/medicine_command_runner.h"

#include "app/app_scope.h"
#include "core/async/futures.h"
#include "core/models/errors.h"

#include <QFutureWatcher>
#include <QPromise>

#include <memory>

namespace carvelo {

namespace {

const char* const kRunnerName = "carvelo-medicine-commands";

}  // namespace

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
  return runStep(
      [operation](MedicineRepository& repository) { return repository.runMedicineOperation(operation); });
}

void MedicineCommands::publish(State state, std::exception_ptr failure) {
  state_ = state;
  failure_ = std::move(failure);
  emit stateChanged();
}

QFuture<SnapshotPtr> MedicineCommands::runStep(const Operation& operation) {
  // Refused before anything is published, so the state and failure of the write under way stay as
  // they are.
  if (busy_) return failedFuture<SnapshotPtr>(std::make_exception_ptr(StateError(kMedicineBusyText)));
  auto* repository = dynamic_cast<MedicineRepository*>(scope_.demoRepositoryProvider().get());
  if (!repository) return failedFuture<SnapshotPtr>(std::make_exception_ptr(StateError(kMedicineReadOnlyText)));

  busy_ = true;
  publish(State::loading);
  auto promise = std::make_shared<QPromise<SnapshotPtr>>();
  promise->start();
  QFuture<SnapshotPtr> result = promise->future();
  QFuture<SnapshotPtr> running;
  // A throw from the call itself becomes a failed future, so it ends in the same handler as a
  // later failure and busy_ is cleared there.
  try {
    running = operation(*repository);
  } catch (...) {
    running = failedFuture<SnapshotPtr>(std::current_exception());
  }
  // Parented to the runner, which lives with the root scope: the refresh
  // still runs after the form that started the write has closed.
  auto* watcher = new QFutureWatcher<SnapshotPtr>(this);
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, promise] {
    QFuture<SnapshotPtr> done = watcher->future();
    watcher->deleteLater();
    try {
      SnapshotPtr snapshot = finishedResult(done);
      // Invalidated before done is published and the promise is fulfilled, so a read made in
      // answer to either comes after the invalidation.
      scope_.invalidateInventoryAndDashboard();
      busy_ = false;
      publish(State::done);
      promise->addResult(snapshot);
    } catch (...) {
      busy_ = false;
      publish(State::failed, std::current_exception());
      promise->setException(failure_);
    }
    promise->finish();
  });
  // Set only after the connection is made, so a future that is already finished still reaches the
  // handler.
  watcher->setFuture(running);
  return result;
}

MedicineCommands& medicineCommandsProvider(AppScope& scope) {
  auto* runner = scope.findChild<MedicineCommands*>(QString::fromLatin1(kRunnerName), Qt::FindDirectChildrenOnly);
  if (!runner) {
    runner = new MedicineCommands(scope, &scope);
    runner->setObjectName(QString::fromLatin1(kRunnerName));
  }
  return *runner;
}

}  // namespace carvelo
