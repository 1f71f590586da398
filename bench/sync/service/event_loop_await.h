#pragma once

#include "app/event_loop_support.h"
#include "core/async/futures.h"

#include <QEventLoop>
#include <QFuture>
#include <QFutureWatcher>
#include <QObject>

namespace carvelo::bench {

// The value of a future that completes on this thread's event loop, which
// sleeps until it does (no polling, so the wait adds nothing to a timing).
template <typename T>
T awaitOnLoop(QFuture<T> future) {
  testing::ensureApplication();
  if (!future.isFinished()) {
    QEventLoop loop;
    QFutureWatcher<T> watcher;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    if (!future.isFinished()) loop.exec();
  }
  return finishedResult(std::move(future));
}

}  // namespace carvelo::bench
