#pragma once

#include "service/app/database_status.h"
#include "service/http/http_message.h"
#include "service/http/worker_pool.h"
#include "service/store/pg_connection.h"

#include <cstdint>
#include <optional>
#include <string>

namespace carvelo::service {

// A worker thread's own database connection, opened on first use and opened
// again after the server dropped it or an outage began.
class DatabaseWorker : public WorkerContext {
 public:
  // The status outlives the worker; workers share it.
  DatabaseWorker(std::string connectionString, int unavailableRetryAfterSeconds, DatabaseStatus& status);

  // The worker of a request that runs on the pool.
  static DatabaseWorker& of(const HttpRequest& request);

  // Runs `use` on the connection, as withStore runs a call.
  template <typename Use>
  auto withConnection(Use&& use) {
    return withStore([&] { return use(connection()); });
  }

  // Runs `call`, which may reach the store through this worker's connection
  // or through connections of its own (the built-in identity's). A lost
  // connection is answered 503 unavailable and this worker's connection,
  // no better off, is dropped (the next request connects again); so is a
  // store short of resources (a full disk, say) and a collision with other
  // writers that outlasted its retries, the connection kept, since a later
  // try may pass. Other store failures pass on.
  template <typename Call>
  auto withStore(Call&& call) {
    try {
      auto answer = call();
      confirmReached();
      return answer;
    } catch (const pg::Error& error) {
      if (!answersUnavailable(error)) throw;
      throw HttpRefusal(503, refusal::kUnavailable, retryAfterSeconds_);
    }
  }

 private:
  pg::Connection& connection();
  // Notes the failure with the status; false when it is not the store's to refuse.
  bool answersUnavailable(const pg::Error& error);
  // A call that passed during an outage may not have used the store: this worker's connection tells.
  void confirmReached();

  std::string connectionString_;
  int retryAfterSeconds_;
  DatabaseStatus& status_;
  std::optional<pg::Connection> connection_;
  std::uint64_t connectedAfterOutage_ = 0;  // the status's outage count when connection_ was made
};

}  // namespace carvelo::service
