#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>

namespace carvelo::service {

// What the workers found of the database, logged when it changes rather than
// once a request: that it cannot be reached (until a connection is made
// again), or that it lacks resources (said again after a while if it lasts,
// since nothing tells when space was freed). Shared by all workers.
class DatabaseStatus {
 public:
  using Log = std::function<void(const std::string& line)>;

  // onUnreachable runs on every report that the database cannot be reached,
  // on the reporting worker's thread; it must return at once.
  explicit DatabaseStatus(Log log, std::function<void()> onUnreachable = {});

  // A connection failed or could not be made, for this reason.
  void unreachable(const std::string& reason);
  // A connection was made: an outage, if one was open, is over.
  void reached();
  // A statement failed for lack of a resource; the sentence says which.
  void lacksResources(const std::string& sentence, const std::string& reason);

  bool outageOpen() const { return outageOpen_.load(); }

 private:
  enum class Trouble { none, unreachable, resources };
  void report(Trouble trouble, const std::string& line);

  Log log_;
  std::function<void()> onUnreachable_;
  std::mutex mutex_;
  Trouble logged_ = Trouble::none;
  std::chrono::steady_clock::time_point loggedAt_;
  std::atomic<bool> outageOpen_{false};
};

}  // namespace carvelo::service
