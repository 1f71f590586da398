#pragma once

// failedFuture and the other future helpers come with the workers.
#include "core/async/futures.h"

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <exception>
#include <functional>
#include <memory>
#include <thread>
#include <type_traits>
#include <utility>

namespace carvelo {

namespace detail {

// Completes `promise` with what `work` returns or the very exception it
// raised (not a QUnhandledException around it, as QtConcurrent::run would).
template <typename T>
void settle(QPromise<T>& promise, std::function<T()>& work) {
  try {
    if constexpr (std::is_void_v<T>) {
      work();
    } else {
      promise.addResult(work());
    }
  } catch (...) {
    promise.setException(std::current_exception());
  }
}

}  // namespace detail

// Runs `work` on a thread of the global pool; each operation opens its own
// connection there.
template <typename T>
QFuture<T> inWorker(std::function<T()> work) {
  auto promise = std::make_shared<QPromise<T>>();
  QFuture<T> future = promise->future();
  promise->start();
  QThreadPool::globalInstance()->start([promise, work = std::move(work)]() mutable {
    detail::settle(*promise, work);
    promise->finish();
  });
  return future;
}

// Runs `work` on a thread of its own and hands its result or the very
// exception it raised to the future. Backup work waits on the workspace's
// pool futures while it runs; a thread outside the pool can never starve
// the pool it waits on.
template <typename T>
QFuture<T> runInFreshWorker(std::function<T()> work) {
  auto promise = std::make_shared<QPromise<T>>();
  QFuture<T> future = promise->future();
  promise->start();
  std::thread([promise, work = std::move(work)]() mutable {
    detail::settle(*promise, work);
    // Whatever the work captured (secrets included) is released before the
    // caller learns that it is done.
    work = nullptr;
    promise->finish();
  }).detach();
  return future;
}

}  // namespace carvelo
