#pragma once

#include "core/async/futures.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QPromise>

#include <coroutine>
#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

// Lets a function that returns QFuture<T> be written as a coroutine: it
// `co_await`s other QFutures and `co_return`s its value; a failure it raises
// fails its future. Awaiting resumes in the event loop of the thread that
// awaited, so a coroutine started on the UI thread stays on it. A member
// coroutine of a QObject stops at its next resumption once the object is gone:
// its frame is destroyed and its future ends cancelled.
//
// GCC 12 destroys twice a temporary that a lambda, a braced initialiser or
// a conditional expression makes inside a co_await expression: name such a
// value in a variable of its own first, then co_await the call.

namespace carvelo::detail {

template <typename T>
class FutureCoroutinePromiseBase {
 public:
  FutureCoroutinePromiseBase() = default;
  // A coroutine's promise sees the coroutine's arguments; a member function's
  // first one is its object.
  template <typename First, typename... Rest>
  explicit FutureCoroutinePromiseBase(First& first, Rest&...) {
    if constexpr (std::is_base_of_v<QObject, std::remove_cvref_t<First>>) {
      context_ = const_cast<std::remove_cvref_t<First>*>(&first);
      guarded_ = true;
    }
  }

  QFuture<T> get_return_object() { return promise_->future(); }
  std::suspend_never initial_suspend() noexcept {
    promise_->start();
    return {};
  }
  std::suspend_never final_suspend() noexcept { return {}; }
  void unhandled_exception() {
    promise_->setException(std::current_exception());
    promise_->finish();
  }

  template <typename U>
  auto await_transform(QFuture<U> future) {
    struct Awaiter {
      QFuture<U> future;
      QPointer<QObject> context;
      bool guarded;
      bool await_ready() const { return future.isFinished(); }
      void await_suspend(std::coroutine_handle<> handle) {
        whenFinishedOnThisThread(future, [handle, context = context, guarded = guarded](const QFuture<U>&) {
          if (guarded && context.isNull()) {
            handle.destroy();
          } else {
            handle.resume();
          }
        });
      }
      U await_resume() {
        if constexpr (std::is_void_v<U>) {
          future.waitForFinished();  // raises its failure
          if (future.isCanceled()) throw StateError(QStringLiteral("The operation was cancelled."));
        } else {
          return finishedResult(future);
        }
      }
    };
    return Awaiter{std::move(future), context_, guarded_};
  }

 protected:
  std::shared_ptr<QPromise<T>> promise_ = std::make_shared<QPromise<T>>();

 private:
  QPointer<QObject> context_;
  bool guarded_ = false;
};

template <typename T>
class FutureCoroutinePromise : public FutureCoroutinePromiseBase<T> {
 public:
  using FutureCoroutinePromiseBase<T>::FutureCoroutinePromiseBase;
  void return_value(T value) {
    this->promise_->addResult(std::move(value));
    this->promise_->finish();
  }
};

template <>
class FutureCoroutinePromise<void> : public FutureCoroutinePromiseBase<void> {
 public:
  using FutureCoroutinePromiseBase<void>::FutureCoroutinePromiseBase;
  void return_void() { promise_->finish(); }
};

}  // namespace carvelo::detail

template <typename T, typename... Args>
struct std::coroutine_traits<QFuture<T>, Args...> {
  using promise_type = carvelo::detail::FutureCoroutinePromise<T>;
};
