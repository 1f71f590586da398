#pragma once

#include "data/local/local_database.h"
#include "data/local/workspace_snapshot_cache.h"

#include <QFuture>
#include <QPromise>
#include <QString>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

namespace carvelo {

// The replica's one long-lived connection and the thread it uses it on:
// every SQL step of sync runs here, one task at a time in the order
// submitted, so the thread that issues requests and drives the cycle never
// waits on the database. The connection is the file's own in this process
// (`WorkspaceSnapshotCache`), shared with the workspace's writes on
// workers: a task holds it as a write does, so a page checks only what it
// wrote against the snapshot the process keeps, and what it commits stays
// that snapshot for the next read or write.
class ReplicaConnection {
 public:
  using Session = WorkspaceSnapshotCache::Session;

  // Opens `path` (creating or migrating it as LocalDatabase::open does) on
  // the new thread and adds the index of the hosted confirmations list;
  // when that fails, every task fails with that failure.
  explicit ReplicaConnection(QString path);
  // Runs the tasks already submitted, then ends the thread; the connection
  // stays the process's for the file.
  ~ReplicaConnection();
  ReplicaConnection(const ReplicaConnection&) = delete;
  ReplicaConnection& operator=(const ReplicaConnection&) = delete;

  const QString& path() const { return path_; }
  // Whether the thread has opened the file, made it current and added the
  // indexes it keeps outside the numbered schema.
  bool opened() const { return opened_.load(); }

  // Runs `task` on the replica thread with the connection; the future
  // completes there with its value or the very exception it raised. A task
  // must leave no transaction open.
  template <typename T>
  QFuture<T> run(std::function<T(LocalDatabase&)> task) {
    return runInSession<T>([task = std::move(task)](Session& session) { return task(session.database()); });
  }

  // The same with the file's session, for steps that check or keep the
  // process's snapshot of the file.
  template <typename T>
  QFuture<T> runInSession(std::function<T(Session&)> task) {
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    QFuture<T> future = promise->future();
    submit([promise, task = std::move(task)](const SessionRunner& inSession) mutable {
      try {
        inSession([&](Session& session) {
          if constexpr (std::is_void_v<T>) {
            task(session);
          } else {
            promise->addResult(task(session));
          }
        });
      } catch (...) {
        promise->setException(std::current_exception());
      }
      task = nullptr;
      promise->finish();
    });
    return future;
  }

 private:
  // Runs a step with the file's session on the replica thread, or throws
  // why it could not.
  using SessionRunner = std::function<void(const std::function<void(Session&)>& step)>;
  using Job = std::function<void(const SessionRunner& inSession)>;
  void submit(Job job);
  void serve();

  QString path_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::atomic<bool> opened_{false};
  std::unique_ptr<QThread> thread_;
};

}  // namespace carvelo
