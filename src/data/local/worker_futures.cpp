/*
 * Keeps one process-wide count of the threads started outside the pool, raised before such a
 * thread is created and lowered as its last step, so that shutdown can wait for it to reach zero.
 */
#include "data/local/worker_futures.h"

#include <condition_variable>
#include <mutex>

namespace carvelo {

namespace {

struct FreshWorkers {
  std::mutex mutex;
  std::condition_variable ended;
  int running = 0;
};

// Never destroyed: a worker may end after static destruction began.
FreshWorkers& freshWorkers() {
  static auto* workers = new FreshWorkers;
  return *workers;
}

}  // namespace

namespace detail {

void freshWorkerStarted() {
  FreshWorkers& workers = freshWorkers();
  const std::lock_guard lock(workers.mutex);
  ++workers.running;
}

void freshWorkerEnded() {
  FreshWorkers& workers = freshWorkers();
  {
    const std::lock_guard lock(workers.mutex);
    --workers.running;
  }
  workers.ended.notify_all();
}

}  // namespace detail

bool waitForFreshWorkers(std::chrono::milliseconds limit) {
  FreshWorkers& workers = freshWorkers();
  std::unique_lock lock(workers.mutex);
  // Returns at once when the count is already zero; false means the limit passed first.
  return workers.ended.wait_for(lock, limit, [&] { return workers.running == 0; });
}

}  // namespace carvelo
