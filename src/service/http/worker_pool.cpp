/*
 * Runs submitted jobs on a fixed set of threads that share one queue, one mutex and one condition
 * variable. The queue and the idle count change together under the mutex, which keeps the limit on
 * waiting jobs exact.
 */
#include "service/http/worker_pool.h"

namespace carvelo::service {

WorkerPool::WorkerPool(int threads, std::size_t queueCapacity, WorkerContextFactory makeContext)
    : capacity_(queueCapacity), makeContext_(std::move(makeContext)), idle_(static_cast<std::size_t>(threads)) {
  threads_.reserve(static_cast<std::size_t>(threads));
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this, i] { run(i); });
}

WorkerPool::~WorkerPool() { shutdown(); }

// With a capacity of 2 and one idle worker, up to 3 jobs may sit in the queue: one is about to be
// taken and two wait.
bool WorkerPool::trySubmit(Job job) {
  {
    std::lock_guard lock(mutex_);
    // Idle workers take queued jobs at once, so only the rest wait.
    if (closing_ || queue_.size() >= capacity_ + idle_) return false;
    queue_.push_back(std::move(job));
  }
  wake_.notify_one();
  return true;
}

void WorkerPool::shutdown() {
  {
    std::lock_guard lock(mutex_);
    // Lets the destructor follow an explicit shutdown without effect.
    if (closing_ && threads_.empty()) return;
    closing_ = true;
  }
  wake_.notify_all();
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  threads_.clear();
}

void WorkerPool::run(int index) {
  std::unique_ptr<WorkerContext> context;
  while (true) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return closing_ || !queue_.empty(); });
      // An empty queue after the wait means closing_ is set; while jobs remain they are still run,
      // even during a shutdown.
      if (queue_.empty()) return;
      --idle_;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    // Made with the first job rather than at thread start, and tried again before each job until
    // it succeeds.
    if (!context && makeContext_) {
      try {
        context = makeContext_(index);
      } catch (...) {
        context.reset();
      }
    }
    try {
      job(context.get());
    } catch (...) {
      // A job answers its own failures; one that escapes must not end the worker.
    }
    std::lock_guard lock(mutex_);
    ++idle_;
  }
}

}  // namespace carvelo::service
