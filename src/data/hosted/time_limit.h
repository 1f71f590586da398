#pragma once

#include "core/async/futures.h"
#include "data/hosted/http_client.h"

#include <QFuture>
#include <QPromise>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>

namespace carvelo {

// `future`'s outcome when it finishes within `limit`, else a failure with
// HttpTimeoutException. The timer runs on the calling thread's event loop;
// the first of the two to arrive settles the result.
template <typename T>
QFuture<T> withTimeLimit(QFuture<T> future, std::chrono::milliseconds limit, const QString& message) {
  struct Race {
    QPromise<T> promise;
    std::atomic_bool settled{false};
  };
  auto race = std::make_shared<Race>();
  race->promise.start();
  QFuture<T> result = race->promise.future();
  QTimer::singleShot(limit, [race, message] {
    if (race->settled.exchange(true)) return;
    race->promise.setException(std::make_exception_ptr(HttpTimeoutException(message)));
    race->promise.finish();
  });
  whenFinished(std::move(future), [race](QFuture<T> finished) {
    if (race->settled.exchange(true)) return;
    try {
      if constexpr (std::is_void_v<T>) {
        finished.waitForFinished();
      } else {
        race->promise.addResult(finishedResult(finished));
      }
    } catch (...) {
      race->promise.setException(std::current_exception());
    }
    race->promise.finish();
  });
  return result;
}

}  // namespace carvelo
