/*
 * Turns void futures into ones that succeed once their inputs finish, whatever their outcome:
 * allSettled runs each input through settled, then counts them down until a shared promise
 * finishes.
 */
#include "core/async/settled_futures.h"

#include "core/async/futures.h"

#include <QPromise>

#include <memory>
#include <utility>

namespace carvelo {

QFuture<void> settled(QFuture<void> future) {
  if (future.isFinished()) return succeededFuture();
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  QFuture<void> result = promise->future();
  whenFinishedOnThisThread(std::move(future), [promise](const QFuture<void>&) { promise->finish(); });
  return result;
}

QFuture<void> allSettled(QList<QFuture<void>> futures) {
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  QFuture<void> result = promise->future();
  auto left = std::make_shared<qsizetype>(futures.size());
  // An empty list gets no callback to count down, so the promise must finish here.
  if (*left == 0) promise->finish();
  for (QFuture<void>& future : futures) {
    whenFinished(settled(future), [promise, left](const QFuture<void>&) {
      if (--*left == 0) promise->finish();
    });
  }
  return result;
}

}  // namespace carvelo
