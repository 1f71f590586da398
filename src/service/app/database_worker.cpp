#include "service/app/database_worker.h"

#include <stdexcept>

namespace carvelo::service {

DatabaseWorker::DatabaseWorker(std::string connectionString, int unavailableRetryAfterSeconds)
    : connectionString_(std::move(connectionString)), retryAfterSeconds_(unavailableRetryAfterSeconds) {
  connection_.emplace(connectionString_);
}

DatabaseWorker& DatabaseWorker::of(const HttpRequest& request) {
  auto* worker = dynamic_cast<DatabaseWorker*>(request.worker);
  if (worker == nullptr) throw std::logic_error("a database route runs on a database worker");
  return *worker;
}

pg::Connection& DatabaseWorker::connection() {
  if (!connection_) {
    try {
      connection_.emplace(connectionString_);
    } catch (const pg::Error&) {
      throw HttpRefusal(503, refusal::kUnavailable, retryAfterSeconds_);
    }
  }
  return *connection_;
}

}  // namespace carvelo::service
