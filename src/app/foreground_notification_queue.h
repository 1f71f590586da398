#pragma once

#include <QFuture>
#include <QPromise>

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

namespace carvelo {

// The one serial queue of every host channel call of the notifications and
// desktop preferences: a task starts only after every task queued before it
// has finished, successfully or not, so a preference change never overtakes
// a notification call queued earlier. A task's failure reaches its own
// caller alone. UI thread only; no event loop is needed, a task's
// successor starts as soon as the task's future completes.
class NotificationTaskQueue {
 public:
  NotificationTaskQueue() = default;
  NotificationTaskQueue(const NotificationTaskQueue&) = delete;
  NotificationTaskQueue& operator=(const NotificationTaskQueue&) = delete;

  template <typename T>
  QFuture<T> run(std::function<QFuture<T>()> task);

  // True while a task runs or waits.
  bool busy() const { return running_ || !pending_.empty(); }

 private:
  using Step = std::function<void(std::function<void()> done)>;

  void enqueue(Step step);
  void startNext();

  std::deque<Step> pending_;
  bool running_ = false;
};

// The queue of the whole application, created at first use.
NotificationTaskQueue& notificationTaskQueue();
inline NotificationTaskQueue& notificationTaskQueueProvider() { return notificationTaskQueue(); }

template <typename T>
QFuture<T> NotificationTaskQueue::run(std::function<QFuture<T>()> task) {
  auto promise = std::make_shared<QPromise<T>>();
  promise->start();
  QFuture<T> result = promise->future();
  enqueue([task = std::move(task), promise](std::function<void()> done) {
    auto settle = [promise, done](QFuture<T> finished) {
      try {
        if constexpr (std::is_void_v<T>) {
          finished.waitForFinished();
        } else {
          promise->addResult(finished.result());
        }
      } catch (...) {
        promise->setException(std::current_exception());
      }
      promise->finish();
      done();
    };
    QFuture<T> started;
    try {
      started = task();
    } catch (...) {
      promise->setException(std::current_exception());
      promise->finish();
      done();
      return;
    }
    started.then(QtFuture::Launch::Sync, [settle](QFuture<T> finished) { settle(finished); });
  });
  return result;
}

}  // namespace carvelo
