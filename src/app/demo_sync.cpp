/*
 * Plays a sync check with a single-shot timer: retry goes to pending at once, and the timer sets
 * the final status and then finishes the future.
 */
#include "app/demo_sync.h"

#include <QPromise>
#include <QTimer>

#include <memory>

namespace carvelo {

QFuture<void> DemoSyncController::retry(bool simulateError) {
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  QFuture<void> done = promise->future();
  // A call during a check gets an already finished future of its own, not the running check's.
  if (status_ == DemoSyncStatus::pending) {
    promise->finish();
    return done;
  }
  setStatus(DemoSyncStatus::pending);
  // Dropped with the controller: a discarded controller changes nothing.
  QTimer::singleShot(kCheckTime, this, [this, promise, simulateError] {
    setStatus(simulateError ? DemoSyncStatus::error : DemoSyncStatus::notConnected);
    promise->finish();
  });
  return done;
}

void DemoSyncController::setStatus(DemoSyncStatus status) {
  if (status_ == status) return;
  status_ = status;
  emit changed();
}

}  // namespace carvelo
