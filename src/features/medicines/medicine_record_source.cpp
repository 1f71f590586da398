/*
 * Turns changes of the dashboard provider into a state and a record for one medicine. The
 * constructor subscribes and then calls refresh once, so a value that is already there counts.
 * After that refresh compares the provider's value with the held state and snapshot, and emits
 * changed only when one of them moves.
 */
#include "features/medicines/medicine_record_source.h"

#include "app/app_scope.h"

namespace carvelo {

MedicineRecordSource::MedicineRecordSource(AppScope& scope, QString medicineId, QObject* parent)
    : QObject(parent), scope_(scope), medicineId_(std::move(medicineId)) {
  connect(&scope_.dashboardProvider(), &StateSource::changed, this, &MedicineRecordSource::refresh);
  refresh();
}

void MedicineRecordSource::retry() { scope_.dashboardProvider().invalidate(); }

void MedicineRecordSource::refresh() {
  const AsyncValue<SnapshotPtr>& dashboard = scope_.dashboardProvider().value();
  if (dashboard.loading) {
    // A reload someone asked for keeps the page (or its failure) in view.
    if (dashboard.cause == LoadCause::invalidated && state_ != State::loading) return;
    if (state_ == State::loading) return;
    state_ = State::loading;
    emit changed();
    return;
  }
  if (dashboard.hasError() || !dashboard.value || !*dashboard.value) {
    if (state_ == State::failed) return;
    state_ = State::failed;
    emit changed();
    return;
  }
  const SnapshotPtr& latest = *dashboard.value;
  const State before = state_;
  // After a failure the same snapshot can come back; that still needs a changed signal, but a
  // record already held is kept.
  if (latest != snapshot_ || !(before == State::loaded || before == State::notFound)) {
    const bool fresh = latest != snapshot_;
    snapshot_ = latest;
    if (fresh || !record_) record_ = MedicineRecord::read(snapshot_, medicineId_);
    state_ = record_ ? State::loaded : State::notFound;
    emit changed();
  }
}

}  // namespace carvelo
