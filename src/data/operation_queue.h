#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <exception>
#include <functional>
#include <memory>

namespace carvelo {

// Runs operations one at a time, in the order they were queued, on a thread
// of its own. A failure reaches only the future of the operation that
// raised it; the next operation still runs.
//
// The futures come from a QPromise rather than QtConcurrent::run: waiting
// on a QtConcurrent future may run its task on the waiting thread ahead of
// earlier ones, which would break the order.
class OperationQueue {
 public:
  OperationQueue() { pool_.setMaxThreadCount(1); }
  ~OperationQueue() { pool_.waitForDone(); }

  OperationQueue(const OperationQueue&) = delete;
  OperationQueue& operator=(const OperationQueue&) = delete;

  template <typename T>
  QFuture<T> run(std::function<T()> operation) {
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    pool_.start([promise, operation = std::move(operation)] {
      try {
        promise->addResult(operation());
      } catch (...) {
        promise->setException(std::current_exception());
      }
      promise->finish();
    });
    return future;
  }

 private:
  QThreadPool pool_;
};

}  // namespace carvelo
