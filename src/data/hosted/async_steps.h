#pragma once

#include "core/async/futures.h"

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QTimer>

#include <chrono>

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

namespace carvelo {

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

// A void future that has already succeeded.
inline QFuture<void> succeededFuture() {
  QPromise<void> promise;
  promise.start();
  promise.finish();
  return promise.future();
}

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

}  // namespace carvelo
