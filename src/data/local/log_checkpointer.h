#pragma once

#include <QString>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace carvelo {

// Copies a database's write-ahead log into the file on a thread and a
// connection of its own, so that a writer whose commit left a long log
// need not wait for the copy and the syncs around it. Asking while a copy
// runs asks for one more once it ends.
class LogCheckpointer {
 public:
  explicit LogCheckpointer(QString file);
  // Waits for a copy under way; one only asked for is left to the file's
  // next checkpoint.
  ~LogCheckpointer();
  LogCheckpointer(const LogCheckpointer&) = delete;
  LogCheckpointer& operator=(const LogCheckpointer&) = delete;

  void request();
  // Returns once no copy runs or is asked for.
  void waitUntilIdle();

 private:
  void serve();

  const QString file_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool asked_ = false;
  bool copying_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace carvelo
