#include "data/local/log_checkpointer.h"

#include "data/local/sqlite.h"

#include <utility>

namespace carvelo {

namespace {

void copyLogIntoFile(const QString& file) {
  try {
    sqlite::Connection connection = sqlite::Connection::open(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    // The log is synced before it is copied, and the file after.
    connection.exec("PRAGMA synchronous = FULL");
    // Frames a reader still needs stay in the log for the next checkpoint.
    connection.exec("PRAGMA wal_checkpoint(PASSIVE)");
  } catch (...) {
    // A copy that fails leaves the log whole; the next one copies it.
  }
}

}  // namespace

LogCheckpointer::LogCheckpointer(QString file) : file_(std::move(file)) {}

LogCheckpointer::~LogCheckpointer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void LogCheckpointer::request() {
  {
    std::lock_guard lock(mutex_);
    asked_ = true;
    if (!thread_.joinable()) thread_ = std::thread([this] { serve(); });
  }
  changed_.notify_all();
}

void LogCheckpointer::waitUntilIdle() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return stopping_ || (!asked_ && !copying_); });
}

void LogCheckpointer::serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || asked_; });
    if (stopping_) break;
    asked_ = false;
    copying_ = true;
    lock.unlock();
    copyLogIntoFile(file_);
    lock.lock();
    copying_ = false;
    changed_.notify_all();
  }
}

}  // namespace carvelo
