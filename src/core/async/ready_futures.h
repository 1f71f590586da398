#pragma once

#include <QFuture>
#include <QPromise>

#include <exception>
#include <type_traits>
#include <utility>

// Futures settled when made, apart from the rest of futures.h so that
// widely included headers can have them without its heavier includes.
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

// A void future that has already succeeded.
inline QFuture<void> succeededFuture() {
  QPromise<void> promise;
  promise.start();
  promise.finish();
  return promise.future();
}

}  // namespace carvelo
