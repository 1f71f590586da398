#include "app/foreground_notification_queue.h"

#include <memory>

namespace carvelo {

void NotificationTaskQueue::enqueue(Step step) {
  pending_.push_back(std::move(step));
  if (!running_) startNext();
}

void NotificationTaskQueue::startNext() {
  // A loop rather than recursion: tasks that finish at once (a host that
  // answers synchronously) must not deepen the stack.
  while (!running_ && !pending_.empty()) {
    Step step = std::move(pending_.front());
    pending_.pop_front();
    running_ = true;
    // 0: the step is still inside this call; 1: it finished inside it;
    // 2: it is still running after the call returned.
    auto phase = std::make_shared<int>(0);
    step([this, phase] {
      if (*phase == 0) {
        *phase = 1;
        return;
      }
      running_ = false;
      startNext();
    });
    if (*phase == 1) {
      running_ = false;
    } else {
      *phase = 2;
    }
  }
}

NotificationTaskQueue& notificationTaskQueue() {
  static NotificationTaskQueue queue;
  return queue;
}

}  // namespace carvelo
