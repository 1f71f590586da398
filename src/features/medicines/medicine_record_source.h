#pragma once

#include "core/records/dashboard_snapshot.h"
#include "features/medicines/medicine_record.h"

#include <QObject>
#include <QString>

#include <optional>

namespace carvelo {

class AppScope;

// One medicine followed through the dashboard snapshot: its record is read
// once for each new snapshot, never on a rebuild.
class MedicineRecordSource : public QObject {
  Q_OBJECT

 public:
  enum class State { loading, failed, notFound, loaded };

  MedicineRecordSource(AppScope& scope, QString medicineId, QObject* parent = nullptr);

  const QString& medicineId() const { return medicineId_; }
  State state() const { return state_; }
  const std::optional<MedicineRecord>& record() const { return record_; }
  // The snapshot the state was read from; null before the first one.
  const SnapshotPtr& snapshot() const { return snapshot_; }
  // Loads the snapshot again (without bumping the inventory revision).
  void retry();

 signals:
  // A new state or a new snapshot.
  void changed();

 private:
  void refresh();

  AppScope& scope_;
  const QString medicineId_;
  State state_ = State::loading;
  SnapshotPtr snapshot_;
  std::optional<MedicineRecord> record_;
};

}  // namespace carvelo
