/*
 * Runs a write and, when it ends, refreshes the views, calls `ended` and completes the returned
 * future, in that order. A throw from `start` is turned into a failed future, so every failure
 * reaches the one handler on the watcher. That handler belongs to `owner`: if `owner` is destroyed
 * first, no refresh or `ended` follows, and the dropped promise cancels the returned future.
 */
#include "app/refreshing_write.h"

#include "app/app_scope.h"
#include "core/async/futures.h"

#include <QFutureWatcher>
#include <QPromise>

#include <memory>

namespace carvelo {

namespace {

void runRefresh(AppScope& scope, WriteRefresh refresh, const WriteOutcome& outcome) {
  // dashboardAfterSuccess stops here on a failure too, so the branch below sees it only after a
  // success.
  if (outcome.failure && refresh != WriteRefresh::afterAnyOutcome) return;
  if (refresh == WriteRefresh::dashboardAfterSuccess) {
    scope.dashboardProvider().invalidate();
  } else {
    scope.invalidateInventoryAndDashboard();
  }
}

}  // namespace

QFuture<SnapshotPtr> refreshingWrite(AppScope& scope, QObject* owner,
                                     const std::function<QFuture<SnapshotPtr>()>& start,
                                     std::function<void(const WriteOutcome& outcome)> ended, WriteRefresh refresh) {
  auto promise = std::make_shared<QPromise<SnapshotPtr>>();
  promise->start();
  QFuture<SnapshotPtr> result = promise->future();

  QFuture<SnapshotPtr> running;
  try {
    running = start();
  } catch (...) {
    running = failedFuture<SnapshotPtr>(std::current_exception());
  }
  auto* watcher = new QFutureWatcher<SnapshotPtr>(owner);
  QObject::connect(watcher, &QFutureWatcherBase::finished, owner,
                   [&scope, watcher, promise, refresh, ended = std::move(ended)] {
                     QFuture<SnapshotPtr> done = watcher->future();
                     watcher->deleteLater();
                     WriteOutcome outcome;
                     try {
                       outcome.snapshot = finishedResult(done);
                     } catch (...) {
                       outcome.failure = std::current_exception();
                     }
                     runRefresh(scope, refresh, outcome);
                     ended(outcome);
                     if (outcome.failure) {
                       promise->setException(outcome.failure);
                     } else {
                       promise->addResult(outcome.snapshot);
                     }
                     promise->finish();
                   });
  // Set after the connection, so that the finish of a write that is already done is not missed.
  watcher->setFuture(running);
  return result;
}

}  // namespace carvelo
