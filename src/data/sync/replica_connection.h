#pragma once

#include "data/local/local_database.h"

#include <QFuture>
#include <QPromise>
#include <QString>
#include <QThread>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

namespace carvelo {

// The replica's one long-lived connection and the thread it lives on:
// every SQL step of sync runs here, one task at a time in the order
// submitted, so the thread that issues requests and drives the cycle never
// waits on the database. The connection is opened on the thread when the
// replica is built and closed there when it is destroyed.
class ReplicaConnection {
 public:
  // Opens `path` (creating or migrating it as LocalDatabase::open does) on
  // the new thread and adds the index of the hosted confirmations list;
  // when that fails, every task fails with that failure.
  explicit ReplicaConnection(QString path);
  // Runs the tasks already submitted, closes the connection, ends the thread.
  ~ReplicaConnection();
  ReplicaConnection(const ReplicaConnection&) = delete;
  ReplicaConnection& operator=(const ReplicaConnection&) = delete;

  const QString& path() const { return path_; }

  // Runs `task` on the replica thread with the connection; the future
  // completes there with its value or the very exception it raised. A task
  // must leave no transaction open.
  template <typename T>
  QFuture<T> run(std::function<T(LocalDatabase&)> task) {
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    QFuture<T> future = promise->future();
    submit([promise, task = std::move(task)](LocalDatabase* database, std::exception_ptr openFailure) mutable {
      try {
        if (!database) std::rethrow_exception(openFailure);
        if constexpr (std::is_void_v<T>) {
          task(*database);
        } else {
          promise->addResult(task(*database));
        }
      } catch (...) {
        promise->setException(std::current_exception());
      }
      task = nullptr;
      promise->finish();
    });
    return future;
  }

 private:
  using Job = std::function<void(LocalDatabase* database, std::exception_ptr openFailure)>;
  void submit(Job job);
  void serve();

  QString path_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::unique_ptr<QThread> thread_;
};

}  // namespace carvelo
