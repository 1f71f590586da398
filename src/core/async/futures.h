#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>
#include <QTimer>

#include "core/async/ready_futures.h"
#include "core/support/errors.h"

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace carvelo {

// Runs `callback` with the finished future, failed or not, in the thread
// that finished it, or at once when it already finished.
template <typename T, typename F>
void whenFinished(QFuture<T> future, F&& callback) {
  future.then(QtFuture::Launch::Sync,
              [callback = std::forward<F>(callback)](QFuture<T> finished) mutable { callback(finished); });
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

namespace detail {

template <typename T>
struct FutureValue {
  using type = T;
  static constexpr bool isFuture = false;
};
template <typename T>
struct FutureValue<QFuture<T>> {
  using type = T;
  static constexpr bool isFuture = true;
};

template <typename T, typename Step>
struct StepResult {
  using type = std::invoke_result_t<Step&, T>;
};
template <typename Step>
struct StepResult<void, Step> {
  using type = std::invoke_result_t<Step&>;
};

template <typename T>
void settleFrom(const std::shared_ptr<QPromise<T>>& promise, QFuture<T> finished) {
  try {
    if constexpr (std::is_void_v<T>) {
      finished.waitForFinished();  // raises its failure
    } else {
      promise->addResult(finishedResult(finished));
    }
  } catch (...) {
    promise->setException(std::current_exception());
  }
  promise->finish();
}

}  // namespace detail

// A future completed with what `future` gives, or failed with its failure.
template <typename T>
QFuture<T> forwarded(QFuture<T> future) {
  auto promise = std::make_shared<QPromise<T>>();
  promise->start();
  QFuture<T> result = promise->future();
  whenFinished(std::move(future), [promise](QFuture<T> finished) { detail::settleFrom(promise, finished); });
  return result;
}

// Whether `failure` is an E (or derived from one).
template <typename E>
bool failedWith(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const E&) {
    return true;
  } catch (...) {
    return false;
  }
}

// A future completed with what `future` gives, on the thread of `context`
// in its event loop, so that steps chained onto it run there; it is
// cancelled when `context` is gone first.
template <typename T>
QFuture<T> deliveredOn(QObject* context, QFuture<T> future) {
  auto promise = std::make_shared<QPromise<T>>();
  promise->start();
  QFuture<T> result = promise->future();
  whenFinishedOn(context, std::move(future), [promise](QFuture<T> finished) { detail::settleFrom(promise, finished); });
  return result;
}

// Runs `step` with the value of `future` (no argument for a void future)
// once it succeeded, in the thread that finished it; the result is what the
// step returns, or what the future it returns gives. A failure of `future`
// or of the step ends the chain with that very failure (not wrapped, as a
// QFuture continuation would leave the caller to untangle).
template <typename T, typename Step>
auto andThen(QFuture<T> future, Step step) {
  using Returned = typename detail::StepResult<T, Step>::type;
  using R = typename detail::FutureValue<Returned>::type;
  auto promise = std::make_shared<QPromise<R>>();
  promise->start();
  QFuture<R> result = promise->future();
  whenFinished(std::move(future), [promise, step = std::move(step)](QFuture<T> finished) mutable {
    try {
      auto run = [&]() -> Returned {
        if constexpr (std::is_void_v<T>) {
          finished.waitForFinished();
          return step();
        } else {
          return step(finishedResult(finished));
        }
      };
      if constexpr (detail::FutureValue<Returned>::isFuture) {
        whenFinished(run(), [promise](QFuture<R> next) { detail::settleFrom(promise, next); });
        return;
      } else if constexpr (std::is_void_v<R>) {
        run();
      } else {
        promise->addResult(run());
      }
    } catch (...) {
      promise->setException(std::current_exception());
    }
    promise->finish();
  });
  return result;
}

// Passes a success of `future` on; on a failure runs `recover` with it (an
// std::exception_ptr), whose value, future or exception takes its place.
template <typename T, typename Recover>
QFuture<T> orElse(QFuture<T> future, Recover recover) {
  using Returned = std::invoke_result_t<Recover&, std::exception_ptr>;
  auto promise = std::make_shared<QPromise<T>>();
  promise->start();
  QFuture<T> result = promise->future();
  whenFinished(std::move(future), [promise, recover = std::move(recover)](QFuture<T> finished) mutable {
    std::exception_ptr failure;
    try {
      if constexpr (std::is_void_v<T>) {
        finished.waitForFinished();
      } else {
        promise->addResult(finishedResult(finished));
      }
      promise->finish();
      return;
    } catch (...) {
      failure = std::current_exception();
    }
    try {
      if constexpr (detail::FutureValue<Returned>::isFuture) {
        whenFinished(recover(failure), [promise](QFuture<T> next) { detail::settleFrom(promise, next); });
        return;
      } else if constexpr (std::is_void_v<T>) {
        recover(failure);
      } else {
        promise->addResult(recover(failure));
      }
    } catch (...) {
      promise->setException(std::current_exception());
    }
    promise->finish();
  });
  return result;
}

// What `future` gives, unless `bound` passes first on the event loop of
// `context`'s thread: then the result fails with `late` (and a later
// outcome is dropped).
template <typename T, typename E>
QFuture<T> withinBound(QFuture<T> future, std::chrono::milliseconds bound, QObject* context, E late) {
  auto promise = std::make_shared<QPromise<T>>();
  promise->start();
  auto settled = std::make_shared<bool>(false);
  QFuture<T> result = promise->future();
  QTimer::singleShot(bound, context, [promise, settled, late] {
    if (std::exchange(*settled, true)) return;
    promise->setException(std::make_exception_ptr(late));
    promise->finish();
  });
  whenFinishedOn(context, std::move(future), [promise, settled](QFuture<T> finished) {
    if (std::exchange(*settled, true)) return;
    detail::settleFrom(promise, finished);
  });
  return result;
}

// The completing side of a QFuture<void> that several chained calls settle.
class VoidCompletion {
 public:
  VoidCompletion() : promise_(std::make_shared<QPromise<void>>()) { promise_->start(); }

  QFuture<void> future() const { return promise_->future(); }
  void succeed() const { promise_->finish(); }
  void fail(std::exception_ptr error) const {
    promise_->setException(std::move(error));
    promise_->finish();
  }

 private:
  std::shared_ptr<QPromise<void>> promise_;
};

// Rethrows a finished future's failure, if any.
template <typename T>
void rethrowFailure(QFuture<T> finished) {
  finished.waitForFinished();
}

}  // namespace carvelo
