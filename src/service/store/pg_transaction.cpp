#include "service/store/pg_transaction.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

namespace carvelo::pg {
namespace {

const char* beginStatement(Isolation isolation) {
  switch (isolation) {
    case Isolation::readCommitted:
      return "BEGIN ISOLATION LEVEL READ COMMITTED";
    case Isolation::repeatableRead:
      return "BEGIN ISOLATION LEVEL REPEATABLE READ";
    case Isolation::serializable:
      break;
  }
  return "BEGIN ISOLATION LEVEL SERIALIZABLE";
}

}  // namespace

void pauseBeforeRetry(int retry) {
  thread_local std::minstd_rand random{std::random_device{}()};
  const int longestMicroseconds = 1000 << std::clamp(retry, 1, 5);
  std::uniform_int_distribution<int> pause(0, longestMicroseconds);
  std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
}

Transaction::Transaction(Connection& connection, Isolation isolation) : connection_(connection) {
  // PostgreSQL only warns on a second BEGIN, and the inner COMMIT would end the outer transaction.
  if (connection_.inTransaction()) {
    throw Error("", "A transaction is already open on this connection.");
  }
  connection_.execScript(beginStatement(isolation));
}

Transaction::~Transaction() {
  if (!open_) return;
  try {
    connection_.execScript("ROLLBACK");
  } catch (const Error&) {
    // A broken connection has no transaction left to end.
  }
}

void Transaction::commit() {
  // COMMIT of a failed transaction answers ROLLBACK without an error.
  if (connection_.transactionAborted()) {
    throw Error(sqlstate::kInFailedTransaction, "The transaction failed before its commit; nothing was written.");
  }
  open_ = false;
  connection_.execScript("COMMIT");
}

}  // namespace carvelo::pg
