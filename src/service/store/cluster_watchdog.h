#pragma once

#include "service/store/private_cluster.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace carvelo::service {

// Starts the private cluster again when its server stopped under a running
// service. Told that the database cannot be reached, it looks at the
// cluster on a thread of its own; a server that does not run is started
// again after a pause that doubles each try, and after the last try it gives
// up, so that the service can exit and its supervisor start it afresh.
class ClusterWatchdog {
 public:
  struct Schedule {
    int tries = 4;
    std::chrono::milliseconds firstPause{1000};  // also gives an operator's own restart the lead
  };
  using GiveUp = std::function<void(const std::string& sentence)>;

  // The cluster outlives the watchdog; giveUp runs on the watchdog's thread, once.
  ClusterWatchdog(PrivateCluster& cluster, PrivateCluster::Log log, GiveUp giveUp, Schedule schedule);
  ~ClusterWatchdog();  // stops as stop() does
  ClusterWatchdog(const ClusterWatchdog&) = delete;
  ClusterWatchdog& operator=(const ClusterWatchdog&) = delete;

  // The database could not be reached: the cluster is looked at soon. Returns at once.
  void check();
  // Ends the thread; a start under way finishes first, a pause does not.
  void stop();

 private:
  void run();
  // False when the server could not be started again.
  bool recover();
  // Waits, unless stopped first; true when the whole pause passed.
  bool pause(std::chrono::milliseconds length);

  PrivateCluster& cluster_;
  PrivateCluster::Log log_;
  GiveUp giveUp_;
  Schedule schedule_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool checkAsked_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace carvelo::service
