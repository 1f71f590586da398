#pragma once

#include "app/foreground_notification_queue.h"
#include "core/async/futures.h"

#include <QFuture>

#include <exception>
#include <functional>
#include <utility>

namespace carvelo {

// One host call that changes a setting, sent through the notification queue:
// `call` starts only while `live()` holds, its answer goes to `store`, and
// `settle(failed)` follows on the UI thread; `store` and `settle` run only
// while `live()` still holds, since their owner may be gone by then. The
// future completes after `settle` and never fails.
template <typename Status>
QFuture<void> runQueuedHostChange(NotificationTaskQueue& queue, std::function<bool()> live,
                                  std::function<QFuture<Status>()> call, std::function<void(const Status&)> store,
                                  std::function<void(bool failed)> settle) {
  QFuture<void> change = queue.run<void>([live, call = std::move(call), store]() -> QFuture<void> {
    if (!live()) return succeededFuture();
    VoidCompletion done;
    whenFinished(call(), [live, store, done](QFuture<Status> answer) {
      try {
        const Status status = answer.result();
        if (live()) store(status);
        done.succeed();
      } catch (...) {
        done.fail(std::current_exception());
      }
    });
    return done.future();
  });
  VoidCompletion finished;
  whenFinished(change, [live, settle = std::move(settle), finished](QFuture<void> outcome) {
    bool failed = false;
    try {
      rethrowFailure(outcome);
    } catch (...) {
      failed = true;
    }
    if (live()) settle(failed);
    finished.succeed();
  });
  return finished.future();
}

}  // namespace carvelo
