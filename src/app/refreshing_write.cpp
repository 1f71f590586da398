#include "app/refreshing_write.h"

#include "app/app_scope.h"
#include "core/async/futures.h"

#include <QFutureWatcher>
#include <QPromise>

#include <memory>

namespace carvelo {

QFuture<SnapshotPtr> refreshingWrite(AppScope& scope, QObject* owner, const std::function<QFuture<SnapshotPtr>()>& start,
                                     std::function<void(std::exception_ptr failure)> ended) {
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
                   [&scope, watcher, promise, ended = std::move(ended)] {
                     QFuture<SnapshotPtr> done = watcher->future();
                     watcher->deleteLater();
                     try {
                       SnapshotPtr snapshot = finishedResult(done);
                       scope.invalidateInventoryAndDashboard();
                       ended(nullptr);
                       promise->addResult(snapshot);
                     } catch (...) {
                       const std::exception_ptr failure = std::current_exception();
                       ended(failure);
                       promise->setException(failure);
                     }
                     promise->finish();
                   });
  watcher->setFuture(running);
  return result;
}

}  // namespace carvelo
