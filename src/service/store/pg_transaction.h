#pragma once

#include "service/store/pg_connection.h"

#include <type_traits>

namespace carvelo::pg {

enum class Isolation { readCommitted, repeatableRead, serializable };

// BEGIN on construction, ROLLBACK on destruction unless commit() ran: a
// transaction left by an exception writes nothing.
class Transaction {
 public:
  explicit Transaction(Connection& connection, Isolation isolation = Isolation::serializable);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  void commit();
  Connection& connection() { return connection_; }

 private:
  Connection& connection_;
  bool open_ = true;
};

// How often a transaction runs again after a serialization failure or a deadlock.
inline constexpr int kTransactionRetries = 5;

// The pause before a transaction's retry (1 for the first): random, and at
// most twice as long as before (2, 4, ... 32 ms), so that transactions that
// collided do not meet again in step.
void pauseBeforeRetry(int retry);

// Runs body(connection) in a transaction and commits; when PostgreSQL
// reports a serialization failure or a deadlock (in the body or at commit),
// the whole transaction runs again after a pause, at most
// kTransactionRetries more times.
// The body must therefore be safe to repeat: it may only write through the
// connection. Returns what the body returns.
template <typename Body>
auto runTransaction(Connection& connection, Body&& body, Isolation isolation = Isolation::serializable)
    -> std::invoke_result_t<Body&, Connection&> {
  for (int attempt = 0;; ++attempt) {
    try {
      Transaction transaction(connection, isolation);
      if constexpr (std::is_void_v<std::invoke_result_t<Body&, Connection&>>) {
        body(connection);
        transaction.commit();
        return;
      } else {
        auto result = body(connection);
        transaction.commit();
        return result;
      }
    } catch (const Error& error) {
      if (!error.isRetryable() || attempt >= kTransactionRetries) throw;
    }
    pauseBeforeRetry(attempt + 1);
  }
}

}  // namespace carvelo::pg
