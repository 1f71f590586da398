/*
 * Restarts the database cluster from a thread of its own when asked to look at it. check only sets
 * a flag and wakes the thread; run takes the flag and calls recover, which tries with growing
 * pauses and calls giveUp_ when all tries have failed. mutex_ guards the two flags, checkAsked_
 * and stopping_, and is not held while the cluster starts.
 */
#include "service/store/cluster_watchdog.h"

#include <optional>
#include <utility>

namespace carvelo::service {

ClusterWatchdog::ClusterWatchdog(PrivateCluster& cluster, PrivateCluster::Log log, GiveUp giveUp, Schedule schedule)
    : cluster_(cluster), log_(std::move(log)), giveUp_(std::move(giveUp)), schedule_(schedule) {
  // Started in the body, once the members that run() uses from the list above are set.
  thread_ = std::thread([this] { run(); });
}

ClusterWatchdog::~ClusterWatchdog() { stop(); }

void ClusterWatchdog::check() {
  {
    const std::lock_guard lock(mutex_);
    checkAsked_ = true;
  }
  wake_.notify_one();
}

void ClusterWatchdog::stop() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  // The joinable test lets the destructor call stop() again after an earlier call.
  if (thread_.joinable()) thread_.join();
}

void ClusterWatchdog::run() {
  while (true) {
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return checkAsked_ || stopping_; });
      if (stopping_) return;
      // Cleared before recover(), so a check asked during the recovery brings another round;
      // several asked before it count as one.
      checkAsked_ = false;
    }
    if (!recover()) return;
  }
}

bool ClusterWatchdog::recover() {
  const std::string where = "the database in " + cluster_.clusterFolder().string();
  std::chrono::milliseconds length = schedule_.firstPause;
  std::string failure;
  // The pause doubles with each try: from a first pause of 100 ms, three tries wait 100, 200 and
  // 400 ms.
  for (int attempt = 1; attempt <= schedule_.tries; ++attempt, length *= 2) {
    const std::optional<std::string> why = cluster_.whyStopped();
    if (!why) return true;
    log_(where + " does not run (" + *why + "); it starts again in " + std::to_string(length.count()) + " ms, try " +
         std::to_string(attempt) + " of " + std::to_string(schedule_.tries) + ".");
    // A stop cut the pause short. Answering true sends run() back to its wait, where it sees
    // stopping_ and ends without giveUp_.
    if (!pause(length)) return true;
    try {
      cluster_.start();
      log_(where + " runs again.");
      return true;
    } catch (const std::exception& error) {
      failure = error.what();
      log_(where + " did not start again: " + failure);
    }
  }
  // Runs on the watchdog's own thread, so giveUp_ must not call stop(), which would join that
  // thread from itself.
  giveUp_(where + " could not be started again after " + std::to_string(schedule_.tries) +
          " tries, so carvelo-syncd stops for its supervisor to start it afresh: " + failure);
  return false;
}

bool ClusterWatchdog::pause(std::chrono::milliseconds length) {
  std::unique_lock lock(mutex_);
  // wait_for answers the predicate's value, so this is true when the full time passed and false
  // once a stop is asked.
  return !wake_.wait_for(lock, length, [this] { return stopping_; });
}

}  // namespace carvelo::service
