/*
 * Drives DatabaseWorker with injected database errors and with real connection losses, and checks
 * what the client is told, what is logged and whether the connection is kept. outcomeOf turns a
 * store call into a short text to compare, backendOf tells which server process answers, and
 * WatchedStatus gathers log lines and unreachable reports. A status may be shared by several
 * workers, so that an outage met by more than one of them can be followed in one log.
 */
#include "service/app/database_worker.h"
#include "service/store/pg_error.h"
#include "service/support/test_database.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace carvelo::testing {
namespace database_worker_test {

class DatabaseWorkerTest : public DatabaseTest {};

// What a route's store call ends as: its value, or the refusal's status, code and Retry-After.
template <typename Call>
std::string outcomeOf(service::DatabaseWorker& worker, Call call) {
  // The call must return a number, for std::to_string. A refusal reads like "503 unavailable 3",
  // with 0 in the last place if it has no Retry-After; other exceptions, such as pg::Error, pass
  // through to the test.
  try {
    return std::to_string(worker.withStore(call));
  } catch (const service::HttpRefusal& refusal) {
    return std::to_string(refusal.status()) + " " + refusal.code() + " " +
           std::to_string(refusal.retryAfterSeconds().value_or(0));
  }
}

// The backend serving the worker's connection.
std::string backendOf(service::DatabaseWorker& worker) {
  // The same process id before and after an error means the connection was kept, another one that
  // it was replaced. A failure gives the refusal's text instead of a number.
  return outcomeOf(worker, [&] {
    return worker.withConnection(
        [](pg::Connection& db) { return static_cast<int>(db.exec("SELECT pg_backend_pid()").integer(0, 0)); });
  });
}

// A status whose log lines and unreachable reports the test reads.
struct WatchedStatus {
  std::vector<std::string> lines;
  int unreachableReports = 0;
  // The callbacks hold `this`, so the object must stay where it was made. The tests declare it
  // before their workers, so it is destroyed after them.
  service::DatabaseStatus status{[this](const std::string& line) { lines.push_back(line); },
                                 [this] { ++unreachableReports; }};
};

TEST_F(DatabaseWorkerTest, ACollisionThatOutlastsItsRetriesAsksTheClientToTryAgain) {
  WatchedStatus watched;
  service::DatabaseWorker worker(connectionString(), 3, watched.status);
  struct Case {
    const char* sqlState;
    const char* outcome;
  };
  const Case cases[] = {
      {pg::sqlstate::kSerializationFailure, "503 unavailable 3"},
      {pg::sqlstate::kDeadlockDetected, "503 unavailable 3"},
  };
  for (const Case& c : cases) {
    // The call throws each time it is made, so no number of retries can save it. "-> int" is
    // needed because a lambda that just throws would return void, which std::to_string can't take.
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
  // A unique violation is no passing collision: it reaches the caller as pg::Error, not as a 503.
  EXPECT_THROW(worker.withStore([]() -> int { throw pg::Error(pg::sqlstate::kUniqueViolation, "injected"); }),
               pg::Error);
}

TEST_F(DatabaseWorkerTest, AStoreShortOfSpaceOrResourcesAsksTheClientToTryAgainAndSaysWhyOnce) {
  struct Case {
    const char* sqlState;
    const char* message;
    const char* logged;
  };
  // 58030 is PostgreSQL's general I/O error, yet with "No space left on device" in its message the
  // disk line is expected, as for 53100. 53200 is expected to be logged as a lack of resources.
  const Case cases[] = {
      {pg::sqlstate::kDiskFull, "could not extend file \"base/5/16400\": No space left on device",
       "the data folder's disk is full: 53100: could not extend file \"base/5/16400\": No space left on device"},
      {"58030", "could not write to file \"pg_wal/xlogtemp.7\": No space left on device",
       "the data folder's disk is full: 58030: could not write to file \"pg_wal/xlogtemp.7\": No space left on device"},
      {"53200", "out of memory", "the database lacks resources: 53200: out of memory"},
  };
  for (const Case& c : cases) {
    // Each case starts with a fresh status, since a line already logged for an earlier case would
    // upset the count.
    WatchedStatus watched;
    service::DatabaseWorker worker(connectionString(), 3, watched.status);
    const std::string before = backendOf(worker);
    for (int request = 0; request < 3; ++request) {
      EXPECT_EQ(outcomeOf(worker, [&]() -> int { throw pg::Error(c.sqlState, c.message); }), "503 unavailable 3")
          << c.sqlState;
    }
    // Three requests were refused, but one line is expected.
    EXPECT_EQ(watched.lines, std::vector<std::string>{c.logged});
    // The database can still be reached: the connection stays.
    EXPECT_EQ(backendOf(worker), before) << c.sqlState;
    EXPECT_EQ(watched.unreachableReports, 0) << c.sqlState;
  }
}

TEST_F(DatabaseWorkerTest, AnOutageIsLoggedOnceAndAConnectionTheServerEndedIsMadeAgainBeforeUse) {
  WatchedStatus watched;
  service::DatabaseWorker first(connectionString(), 3, watched.status);
  service::DatabaseWorker second(connectionString(), 3, watched.status);
  for (int request = 0; request < 2; ++request) {
    EXPECT_EQ(outcomeOf(first, []() -> int { throw pg::Error(pg::sqlstate::kConnectionFailure, "server closed"); }),
              "503 unavailable 3");
  }
  // Each failed request is reported, while the log line is written for the first one alone.
  EXPECT_EQ(watched.unreachableReports, 2);
  EXPECT_EQ(watched.lines, std::vector<std::string>{"the database cannot be reached: 08006: server closed"});
  // A call that passes may not have used the store; the worker's own new connection ends the outage.
  EXPECT_EQ(outcomeOf(first, [] { return 7; }), "7");
  EXPECT_EQ(watched.lines.back(), "the database can be reached again.");
  EXPECT_EQ(watched.lines.size(), 2u);

  // The other worker's server ended its connection while idle: its next request is served on a new one.
  const std::string before = backendOf(second);
  // The second argument lets the server wait up to 10,000 ms for the process to end, so the
  // connection is already dead when the next request comes. If it did not end, the checks below
  // would prove nothing, hence ASSERT.
  ASSERT_TRUE(connection().exec("SELECT pg_terminate_backend($1::int, 10000)", {before}).boolean(0, 0));
  const std::string after = backendOf(second);
  EXPECT_NE(after, before);
  EXPECT_NE(after.rfind("503", 0), 0u) << after;
}

// Plain TEST, since this needs no test database. GoogleTest does not let TEST and TEST_F share a
// suite name, so this suite has a name of its own.
TEST(DatabaseWorker, AWorkerThatCannotReachTheDatabaseIsRefusedWithLibpqsReason) {
  WatchedStatus watched;
  for (int start = 0; start < 2; ++start) {
    // The constructor itself connects and throws, so no worker exists afterwards. Both starts
    // share one status: two reports, one line.
    EXPECT_THROW(
        service::DatabaseWorker(pg::socketConnectionString("/nonexistent-carvelo-socket", "carvelo", "carvelo"), 4,
                                watched.status),
        service::HttpRefusal);
  }
  ASSERT_EQ(watched.lines.size(), 1u);
  EXPECT_EQ(watched.lines[0].rfind("the database cannot be reached: 08006: ", 0), 0u) << watched.lines[0];
  // The socket's folder does not exist, and the system's own words for that must reach the log.
  EXPECT_NE(watched.lines[0].find("No such file or directory"), std::string::npos) << watched.lines[0];
  EXPECT_EQ(watched.unreachableReports, 2);
}

}  // namespace database_worker_test
}  // namespace carvelo::testing
