#pragma once

#include "portable/host_messenger.h"

#include <deque>
#include <functional>

namespace carvelo::host::testing {

// Stands in for the main loop: posted tasks run only when drained.
class TaskQueue {
 public:
  HostMessenger::Post Poster() {
    return [this](HostMessenger::Task task) { tasks_.push_back(std::move(task)); };
  }
  size_t Drain() {
    size_t ran = 0;
    while (!tasks_.empty()) {
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      task();
      ++ran;
    }
    return ran;
  }
  bool Empty() const { return tasks_.empty(); }

 private:
  std::deque<HostMessenger::Task> tasks_;
};

}  // namespace carvelo::host::testing
