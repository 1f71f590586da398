#pragma once

#include <QString>

#include <memory>

namespace carvelo {

// An exclusive lock on a file, held while the object lives. Each holder
// opens the file anew, so two holders in one process exclude each other as
// two processes do, and the system drops the lock when its holder dies. The
// file is made when missing and never removed: a waiter could otherwise lock
// a file that is no longer the one others lock.
class ExclusiveFileLock {
 public:
  // Waits until no one else holds the lock, then takes it. Null, with the
  // system's reason in `failure`, when the file cannot be opened or locked.
  static std::unique_ptr<ExclusiveFileLock> acquire(const QString& path, QString& failure);
  ~ExclusiveFileLock();
  ExclusiveFileLock(const ExclusiveFileLock&) = delete;
  ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;

 private:
  explicit ExclusiveFileLock(qintptr handle) : handle_(handle) {}

  qintptr handle_;
};

}  // namespace carvelo
