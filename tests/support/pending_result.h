/*
 * Wraps a promise that is started on construction, so a test can hand out its future first and
 * finish it later with a value or an exception.
 */
#pragma once

#include <QFuture>
#include <QPromise>

#include <exception>
#include <memory>
#include <utility>

namespace carvelo::testing {

// A result completed by the test.
template <typename T>
struct PendingResult {
  // Shared, so copies of this struct complete the same future.
  std::shared_ptr<QPromise<T>> promise = std::make_shared<QPromise<T>>();
  PendingResult() { promise->start(); }
  QFuture<T> future() const { return promise->future(); }
  void complete(T value) {
    promise->addResult(std::move(value));
    promise->finish();
  }
  template <typename E>
  void fail(E error) {
    promise->setException(std::make_exception_ptr(error));
    promise->finish();
  }
};

}  // namespace carvelo::testing
