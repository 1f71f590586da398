#pragma once

#include "app/write_runner.h"
#include "core/records/dashboard_snapshot.h"
#include "data/repositories.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <functional>

namespace carvelo {

class AppScope;

inline const QString kMedicineBusyText = QStringLiteral("A medicine operation is already in progress.");

// The one runner of the medicine writes, against the scope's repository as
// it is at each call. It builds and checks nothing itself; after a success
// it runs the shared refresh step and hands back the repository's own
// snapshot.
class MedicineCommands : public WriteRunner {
  Q_OBJECT

 public:
  enum class State { done, loading, failed };

  explicit MedicineCommands(AppScope& scope, QObject* parent = nullptr);

  QFuture<SnapshotPtr> edit(const EditMedicineCommand& command);
  // Any of the three under the operation key its form keeps for retries.
  QFuture<SnapshotPtr> run(const MedicineOperation& operation);

  State state() const;

 private:
  using Operation = std::function<QFuture<SnapshotPtr>(MedicineRepository&)>;
  QFuture<SnapshotPtr> runStep(const Operation& operation);
};

}  // namespace carvelo
