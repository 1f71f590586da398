#include "service/app/database_worker.h"
#include "service/store/pg_error.h"
#include "service/support/test_database.h"

#include <gtest/gtest.h>

namespace carvelo::testing {
namespace database_worker_test {

class DatabaseWorkerTest : public DatabaseTest {};

// What a route's store call ends as: its value, or the refusal's status, code and Retry-After.
template <typename Call>
std::string outcomeOf(service::DatabaseWorker& worker, Call call) {
  try {
    return std::to_string(worker.withStore(call));
  } catch (const service::HttpRefusal& refusal) {
    return std::to_string(refusal.status()) + " " + refusal.code() + " " +
           std::to_string(refusal.retryAfterSeconds().value_or(0));
  }
}

TEST_F(DatabaseWorkerTest, ACollisionThatOutlastsItsRetriesAsksTheClientToTryAgain) {
  service::DatabaseWorker worker(connectionString(), 3);
  struct Case {
    const char* sqlState;
    const char* outcome;
  };
  const Case cases[] = {
      {pg::sqlstate::kSerializationFailure, "503 unavailable 3"},
      {pg::sqlstate::kDeadlockDetected, "503 unavailable 3"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcomeOf(worker, [&]() -> int { throw pg::Error(c.sqlState, "injected"); }), c.outcome) << c.sqlState;
    // The connection stays and serves the next request.
    EXPECT_EQ(outcomeOf(worker,
                        [&] {
                          return worker.withConnection([](pg::Connection& db) {
                            return static_cast<int>(db.exec("SELECT 41 + 1").integer(0, 0));
                          });
                        }),
              "42");
  }
  EXPECT_THROW(worker.withStore([]() -> int { throw pg::Error(pg::sqlstate::kUniqueViolation, "injected"); }),
               pg::Error);
}

}  // namespace database_worker_test
}  // namespace carvelo::testing
