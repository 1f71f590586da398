/*
 * Submits jobs to a WorkerPool and checks its limit on waiting jobs, the per-thread context it
 * hands to them and its recovery from a failed context. The jobs report through variables captured
 * by reference, which the tests read after the pool has shut down or left its scope.
 */
#include "service/http/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <set>
#include <thread>

namespace carvelo::service {
namespace worker_pool_test {

struct ThreadContext : WorkerContext {
  explicit ThreadContext(int index) : index(index), thread(std::this_thread::get_id()) {}
  int index;
  std::thread::id thread;
};

TEST(WorkerPoolTest, RefusesJobsBeyondTheWaitingRoom) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> started;
  WorkerPool pool(1, 2);
  ASSERT_TRUE(pool.trySubmit([&](WorkerContext*) {
    started.set_value();
    released.wait();
  }));
  // The only worker must hold the first job before the next submissions, or that job could still
  // take one of the two waiting places and the third submission would be refused.
  started.get_future().wait();
  std::atomic<int> ran{0};
  EXPECT_TRUE(pool.trySubmit([&](WorkerContext*) { ++ran; }));
  EXPECT_TRUE(pool.trySubmit([&](WorkerContext*) { ++ran; }));
  EXPECT_FALSE(pool.trySubmit([&](WorkerContext*) { ++ran; }));
  release.set_value();
  pool.shutdown();
  EXPECT_EQ(ran, 2);
  EXPECT_FALSE(pool.trySubmit([](WorkerContext*) {}));
}

TEST(WorkerPoolTest, EachWorkerKeepsOneContextMadeOnItsOwnThread) {
  std::mutex mutex;
  std::set<int> made;
  std::atomic<bool> mismatch{false};
  std::atomic<int> done{0};
  {
    WorkerPool pool(3, 64, [&](int index) {
      std::lock_guard lock(mutex);
      EXPECT_TRUE(made.insert(index).second);
      return std::make_unique<ThreadContext>(index);
    });
    // 30 jobs fit into the 64 waiting places, so no submission depends on how fast the workers
    // are.
    for (int i = 0; i < 30; ++i) {
      ASSERT_TRUE(pool.trySubmit([&](WorkerContext* context) {
        auto* own = dynamic_cast<ThreadContext*>(context);
        if (own == nullptr || own->thread != std::this_thread::get_id()) mismatch = true;
        ++done;
      }));
    }
  }
  EXPECT_EQ(done, 30);
  EXPECT_FALSE(mismatch);
  EXPECT_LE(made.size(), 3u);
}

TEST(WorkerPoolTest, AFailedContextIsRetriedOnTheNextJob) {
  std::atomic<int> attempts{0};
  std::vector<bool> hadContext;
  {
    WorkerPool pool(1, 8, [&](int index) -> std::unique_ptr<WorkerContext> {
      if (attempts++ == 0) throw std::runtime_error("not yet");
      return std::make_unique<ThreadContext>(index);
    });
    for (int i = 0; i < 3; ++i) {
      // With one worker no lock has to guard the vector. Job 1 gets null, job 2 triggers the
      // second attempt and job 3 reuses its context: two attempts in all.
      ASSERT_TRUE(pool.trySubmit([&](WorkerContext* context) { hadContext.push_back(context != nullptr); }));
    }
  }
  EXPECT_EQ(hadContext, (std::vector<bool>{false, true, true}));
  EXPECT_EQ(attempts, 2);
}

}  // namespace worker_pool_test
}  // namespace carvelo::service
