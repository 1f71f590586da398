/*
 * Runs queued database jobs one at a time on a thread of its own. submit appends under the mutex
 * and wakes serve, which first opens the file and then takes jobs from the front, lending each the
 * session through a runner. A failed open does not end the loop, because each queued job must
 * still run to complete its future.
 */
#include "data/sync/replica_connection.h"

#include "data/local/hosted_confirmation_states.h"
#include "data/sync/replica_readiness.h"

namespace carvelo {

ReplicaConnection::ReplicaConnection(QString path) : path_(std::move(path)) {
  // thread_ is the last member declared, so the queue, mutex and flags that serve uses exist
  // before the thread starts.
  thread_.reset(QThread::create([this] { serve(); }));
  thread_->setObjectName(QStringLiteral("replica"));
  thread_->start();
}

ReplicaConnection::~ReplicaConnection() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_->wait();
}

void ReplicaConnection::submit(Job job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void ReplicaConnection::serve() {
  WorkspaceSnapshotCache& cache = WorkspaceSnapshotCache::instance();
  std::exception_ptr openFailure;
  try {
    // Once per open replica, outside the numbered schema.
    cache.run(path_, [](Session& session) {
      ensureServerOperationIndex(session.database());
      ensureLegacyJournalIndex(session.database());
    });
    opened_ = true;
  } catch (...) {
    openFailure = std::current_exception();
  }
  const SessionRunner inSession = [this, &cache, &openFailure](const std::function<void(Session&)>& step) {
    if (openFailure) std::rethrow_exception(openFailure);
    cache.run(path_, [&step](Session& session) {
      sqlite::Connection& connection = session.database().connection();
      try {
        step(session);
      } catch (...) {
        // A task that failed inside its transaction never leaves it to the next one.
        if (connection.inTransaction()) connection.exec("ROLLBACK");
        throw;
      }
      // A normal return does not commit: writes left in an open transaction are undone here.
      if (connection.inTransaction()) connection.exec("ROLLBACK");
    });
  };
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      // Testing the queue rather than stopping_ drains the jobs still waiting before the thread
      // ends.
      if (jobs_.empty()) break;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job(inSession);
  }
}

}  // namespace carvelo
