#pragma once

#include "core/async/futures.h"

#include <QFuture>
#include <QPromise>

#include <exception>
#include <memory>
#include <utility>

namespace carvelo {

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

inline QFuture<void> completedVoidFuture() {
  VoidCompletion completion;
  completion.succeed();
  return completion.future();
}

}  // namespace carvelo
