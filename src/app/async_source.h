#pragma once

#include "app/state_source.h"
#include "core/async/ready_futures.h"
#include "core/support/errors.h"

#include <QFuture>
#include <QFutureWatcher>

#include <functional>
#include <memory>
#include <utility>

namespace carvelo {

// An asynchronous state source: each run starts its computation's future
// and, when it completes, publishes data or the error, unless a later run
// started meanwhile.
template <typename T>
class AsyncSource : public StateSource {
 public:
  using Compute = std::function<QFuture<T>()>;

  explicit AsyncSource(Compute compute, QObject* parent = nullptr)
      : StateSource(parent), compute_(std::move(compute)) {}

  // Reading starts the first run, or the pending reload.
  const AsyncValue<T>& value() {
    refreshIfStale();
    return value_;
  }
  // The result of the latest run.
  QFuture<T> future() {
    refreshIfStale();
    return future_;
  }
  // The published state without starting anything.
  const AsyncValue<T>& current() const { return value_; }

 protected:
  void start(LoadCause cause) override {
    ++value_.generation;
    value_.loading = true;
    value_.cause = cause;
    setComputing(true);
    future_ = startedOrFailed(compute_);
    setComputing(false);
    watcher_ = std::make_unique<QFutureWatcher<T>>();
    const std::uint64_t generation = value_.generation;
    QObject::connect(watcher_.get(), &QFutureWatcherBase::finished, this, [this, generation] { publish(generation); });
    watcher_->setFuture(future_);
    emit restarted();
    emit changed();
  }

  void stop() override {
    ++value_.generation;
    watcher_.reset();
  }

 private:
  void publish(std::uint64_t generation) {
    if (isDisposed() || generation != value_.generation) return;
    QFuture<T> result = future_;
    try {
      if (result.resultCount() == 0) {
        result.waitForFinished();  // raises the stored failure, if any
        throw StateError(QStringLiteral("The operation was cancelled."));
      }
      value_.value = result.result();
      value_.error = nullptr;
    } catch (...) {
      value_.error = std::current_exception();
    }
    value_.loading = false;
    emit changed();
  }

  Compute compute_;
  AsyncValue<T> value_;
  QFuture<T> future_;
  std::unique_ptr<QFutureWatcher<T>> watcher_;
};

// Shared ownership for the sources that are dropped when their last watcher
// lets go: disposed at once, deleted on the next turn of the event loop.
template <typename Source>
std::shared_ptr<Source> makeWatchedSource(Source* source) {
  return std::shared_ptr<Source>(source, [](Source* s) {
    s->dispose();
    s->deleteLater();
  });
}

}  // namespace carvelo
