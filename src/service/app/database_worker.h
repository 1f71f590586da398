#pragma once

#include "service/app/database_status.h"
#include "service/http/http_message.h"
#include "service/http/worker_pool.h"
#include "service/store/pg_connection.h"

#include <optional>
#include <string>

namespace carvelo::service {

// A worker thread's own database connection, opened when the worker starts
// and opened again after the server ended it.
class DatabaseWorker : public WorkerContext {
 public:
  // Connects at once: a worker that cannot reach the store has no context
  // (HttpRefusal, the status told why). The status outlives the worker; workers share it.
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
};

}  // namespace carvelo::service
