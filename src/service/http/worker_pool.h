#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace carvelo::service {

// What one worker thread keeps for its whole life (a database connection,
// say); the pool's user derives from it.
class WorkerContext {
 public:
  virtual ~WorkerContext() = default;
};

// Makes a worker's context on that worker's thread. When it throws, the job
// runs with a null context and the next job tries again.
using WorkerContextFactory = std::function<std::unique_ptr<WorkerContext>(int workerIndex)>;

// A fixed set of threads fed by a bounded queue: a job beyond the waiting
// room is refused at once rather than queued behind minutes of work.
class WorkerPool {
 public:
  using Job = std::function<void(WorkerContext* context)>;

  // queueCapacity counts jobs waiting for a worker, not the ones running.
  WorkerPool(int threads, std::size_t queueCapacity, WorkerContextFactory makeContext = {});
  ~WorkerPool();  // runs the jobs already queued, then joins
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // False when the waiting room is full or the pool is shutting down.
  bool trySubmit(Job job);

  // Runs what is queued, then ends the threads; later submissions are refused.
  void shutdown();

 private:
  void run(int index);

  const std::size_t capacity_;
  WorkerContextFactory makeContext_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> queue_;
  std::size_t idle_;  // workers not running a job, counted from the start so a first job never finds none
  bool closing_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace carvelo::service
