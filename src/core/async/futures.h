#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>

#include "core/support/errors.h"

#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace carvelo {

// A future that has already completed with `value`.
template <typename T>
QFuture<T> readyFuture(T value) {
  QPromise<T> promise;
  promise.start();
  promise.addResult(std::move(value));
  promise.finish();
  return promise.future();
}

// A future that has already failed with `failure`.
template <typename T>
QFuture<T> failedFuture(std::exception_ptr failure) {
  QPromise<T> promise;
  promise.start();
  promise.setException(std::move(failure));
  promise.finish();
  return promise.future();
}

namespace detail {
template <typename Future>
struct FutureOf;
template <typename T>
struct FutureOf<QFuture<T>> {
  using value = T;
};
}  // namespace detail

// Calls `operation` for its future; one that throws before it returns a
// future gives a failed one, so callers handle a single kind of failure.
template <typename F>
auto startedOrFailed(F&& operation) -> std::invoke_result_t<F&> {
  using Value = typename detail::FutureOf<std::invoke_result_t<F&>>::value;
  try {
    return operation();
  } catch (...) {
    return failedFuture<Value>(std::current_exception());
  }
}

// Runs `callback` with the finished future, failed or not, in the thread
// that finished it, or at once when it already finished.
template <typename T, typename F>
void whenFinished(QFuture<T> future, F&& callback) {
  future.then(QtFuture::Launch::Sync, [callback = std::forward<F>(callback)](QFuture<T> finished) mutable {
    callback(finished);
  });
}

// Runs `callback` with the finished future on the thread of `context`, in
// its event loop; nothing runs once `context` is gone. A null context is
// the calling thread, and nothing stops the callback.
template <typename T, typename F>
void whenFinishedOn(QObject* context, QFuture<T> future, F&& callback) {
  auto* watcher = new QFutureWatcher<T>(context);
  QObject::connect(watcher, &QFutureWatcherBase::finished, watcher,
                   [watcher, callback = std::forward<F>(callback)]() mutable {
                     watcher->deleteLater();
                     callback(watcher->future());
                   });
  watcher->setFuture(std::move(future));
}

// Runs `callback` with the finished future on the calling thread, in its
// event loop, even when whatever started the work is gone: the callback
// decides what it may still touch.
template <typename T, typename F>
void whenFinishedOnThisThread(QFuture<T> future, F&& callback) {
  whenFinishedOn(nullptr, std::move(future), std::forward<F>(callback));
}

// The value of a finished future. Its failure is raised again; a future
// that ended without a value (cancelled) fails with a StateError.
template <typename T>
T finishedResult(QFuture<T> future) {
  if (future.resultCount() == 0) {
    future.waitForFinished();  // raises the stored failure, if any
    throw StateError(QStringLiteral("The operation was cancelled."));
  }
  return future.result();
}

// Waits for the future, then gives its value or raises its failure like
// finishedResult. Use it, not QFuture::result(), on a future that may still
// be running: Qt 6.4's result() looks for a failure before it takes the
// future's lock, so a failure reported in between is then read as a value
// and crashes. waitForFinished looks for the failure after the wait.
template <typename T>
T awaitResult(QFuture<T> future) {
  future.waitForFinished();
  return finishedResult(std::move(future));
}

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

// Runs `work` on a thread of the global pool; the future completes there.
template <typename T>
QFuture<T> onPool(std::function<T()> work) {
  auto promise = std::make_shared<QPromise<T>>();
  QFuture<T> future = promise->future();
  promise->start();
  QThreadPool::globalInstance()->start([promise, work = std::move(work)]() mutable {
    detail::settle(*promise, work);
    work = nullptr;
    promise->finish();
  });
  return future;
}

// The answer of a finished yes/no question; a failed or cancelled one is no.
inline bool answeredYes(const QFuture<bool>& answer) {
  try {
    return answer.resultCount() > 0 && answer.result();
  } catch (...) {
    return false;
  }
}

}  // namespace carvelo
