/*
 * Keeps one store connection per worker and turns store failures into a 503 refusal with a retry
 * delay. A call passed to withStore either succeeds, after which confirmReached() may end an
 * outage, or fails with a store error that answersUnavailable() sorts. connection() is the one
 * place that opens or replaces the connection, and what is found goes to the status the workers
 * share.
 */
#include "service/app/database_worker.h"

#include <stdexcept>

namespace carvelo::service {

DatabaseWorker::DatabaseWorker(std::string connectionString, int unavailableRetryAfterSeconds, DatabaseStatus& status)
    : connectionString_(std::move(connectionString)),
      retryAfterSeconds_(unavailableRetryAfterSeconds),
      status_(status) {
  connection();
}

DatabaseWorker& DatabaseWorker::of(const HttpRequest& request) {
  auto* worker = dynamic_cast<DatabaseWorker*>(request.worker);
  if (worker == nullptr) throw std::logic_error("a database route runs on a database worker");
  return *worker;
}

pg::Connection& DatabaseWorker::connection() {
  // The server may have ended it while idle (it went away and came back, say): a new one serves at once.
  if (connection_ && !connection_->idleAndOpen()) connection_.reset();
  if (!connection_) {
    try {
      connection_.emplace(connectionString_);
    } catch (const pg::Error& error) {
      status_.unreachable(error.what());
      throw HttpRefusal(503, refusal::kUnavailable, retryAfterSeconds_);
    }
    status_.reached();
  }
  return *connection_;
}

bool DatabaseWorker::answersUnavailable(const pg::Error& error) {
  if (error.isConnectionLost()) {
    connection_.reset();
    status_.unreachable(error.what());
  } else if (error.lacksResources()) {
    status_.lacksResources(error.isDiskFull() ? "the data folder's disk is full" : "the database lacks resources",
                           error.what());
  } else if (!error.isRetryable()) {
    return false;
  }
  return true;
}

void DatabaseWorker::confirmReached() {
  // Without an open outage a passed call costs no check; during one, connection() may reconnect
  // just to learn whether the store is back.
  if (!status_.outageOpen()) return;
  try {
    connection();
    status_.reached();
  } catch (const HttpRefusal&) {
    // Still away; the call's own answer stands.
  }
}

}  // namespace carvelo::service
