#pragma once

// failedFuture and the other future helpers come with the workers.
#include "core/async/futures.h"

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <thread>
#include <type_traits>
#include <utility>

namespace carvelo {

// Runs `work` on a thread of the global pool; each operation opens its own
// connection there.
template <typename T>
QFuture<T> inWorker(std::function<T()> work) {
  return onPool<T>(std::move(work));
}

namespace detail {
void freshWorkerStarted();
void freshWorkerEnded();
}  // namespace detail

// Waits until no thread of runInFreshWorker runs any more, at most `limit`;
// true when none runs. The application calls it before it exits, so that no
// such thread is still inside SQLite while the process tears down.
bool waitForFreshWorkers(std::chrono::milliseconds limit);

// Runs `work` on a thread of its own and hands its result or the very
// exception it raised to the future. Backup work waits on the workspace's
// pool futures while it runs; a thread outside the pool can never starve
// the pool it waits on.
template <typename T>
QFuture<T> runInFreshWorker(std::function<T()> work) {
  auto promise = std::make_shared<QPromise<T>>();
  QFuture<T> future = promise->future();
  promise->start();
  detail::freshWorkerStarted();
  std::thread([promise, work = std::move(work)]() mutable {
    detail::settle(*promise, work);
    // Whatever the work captured (secrets included) is released before the
    // caller learns that it is done.
    work = nullptr;
    promise->finish();
    promise.reset();
    detail::freshWorkerEnded();
  }).detach();
  return future;
}

}  // namespace carvelo
