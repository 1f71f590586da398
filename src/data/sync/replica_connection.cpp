#include "data/sync/replica_connection.h"

#include "data/local/hosted_confirmation_states.h"

namespace carvelo {

ReplicaConnection::ReplicaConnection(QString path) : path_(std::move(path)) {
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
  std::unique_ptr<LocalDatabase> database;
  std::exception_ptr openFailure;
  try {
    database = std::make_unique<LocalDatabase>(LocalDatabase::open(path_));
    // Once per open replica, outside the numbered schema.
    ensureServerOperationIndex(*database);
  } catch (...) {
    openFailure = std::current_exception();
  }
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) break;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job(database.get(), openFailure);
    // A task that failed inside its transaction never leaves it to the next one.
    if (database && database->connection().inTransaction()) database->connection().exec("ROLLBACK");
  }
  // Closed on the thread that used it.
  database.reset();
}

}  // namespace carvelo
