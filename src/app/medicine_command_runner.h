#pragma once

#include "core/records/dashboard_snapshot.h"
#include "data/repositories.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <exception>
#include <functional>

namespace carvelo {

class AppScope;

inline const QString kMedicineBusyText = QStringLiteral("A medicine operation is already in progress.");
inline const QString kMedicineReadOnlyText = QStringLiteral("This repository is read-only.");

// The one runner of the medicine writes: one at a time across every screen
// of the scope, against the scope's repository as it is at each call. It
// builds and checks nothing itself; after a success it runs the shared
// refresh step and hands back the repository's own snapshot.
class MedicineCommands : public QObject {
  Q_OBJECT

 public:
  enum class State { done, loading, failed };

  explicit MedicineCommands(AppScope& scope, QObject* parent = nullptr);

  QFuture<SnapshotPtr> registerMedicine(const RegisterMedicineCommand& command);
  QFuture<SnapshotPtr> edit(const EditMedicineCommand& command);
  QFuture<SnapshotPtr> addBatch(const AddBatchCommand& command);
  // Any of the three under the operation key its form keeps for retries.
  QFuture<SnapshotPtr> run(const MedicineOperation& operation);

  bool busy() const { return busy_; }
  State state() const { return state_; }
  std::exception_ptr failure() const { return failure_; }

 signals:
  void stateChanged();

 private:
  using Operation = std::function<QFuture<SnapshotPtr>(MedicineRepository&)>;
  QFuture<SnapshotPtr> runStep(const Operation& operation);
  void publish(State state, std::exception_ptr failure = nullptr);

  AppScope& scope_;
  bool busy_ = false;
  State state_ = State::done;
  std::exception_ptr failure_;
};

}  // namespace carvelo
