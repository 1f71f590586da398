/*
 * Gives tests a database in the PostgreSQL cluster whose socket folder an environment variable
 * names, or nullopt when that variable is unset or empty. The shared database is created and
 * migrated once per process and then remembered, while a fresh one is created on each request and
 * left without a schema. The gtest fixture connects to the shared one before each test, or skips
 * the test.
 */
#include "service/support/test_database.h"

#include "service/store/schema.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace carvelo::testing {
namespace {

constexpr const char* kUser = "postgres";

// The socket folder by its real path: the run's link to it lies in the build
// folder, which the service's user (nobody, under root) may not enter.
std::optional<std::string> clusterSocket() {
  const char* folder = std::getenv(kTestClusterVariable);
  if (folder == nullptr || *folder == '\0') return std::nullopt;
  std::error_code error;
  const std::filesystem::path real = std::filesystem::canonical(folder, error);
  // A folder that cannot be resolved is passed on as given, so a wrong setting is not mistaken for
  // having no cluster.
  return error ? std::string(folder) : real.string();
}

// CREATE DATABASE, where another test process of the run may be making the same one.
void createDatabase(const std::string& socket, const std::string& name) {
  pg::Connection admin(pg::socketConnectionString(socket, kUser, "postgres"));
  try {
    admin.execScript("CREATE DATABASE \"" + name + "\"");
  } catch (const pg::Error& error) {
    // Two processes creating the same name at once can get either state, the second when both
    // passed the existence check. The database exists in both cases.
    if (error.sqlState() != pg::sqlstate::kDuplicateDatabase && error.sqlState() != pg::sqlstate::kUniqueViolation) {
      throw;
    }
  }
}

}  // namespace

std::optional<std::string> testDatabase() {
  // The result is kept for the whole process, nullopt included; only an exception leaves the work
  // to be tried again on the next call.
  static const std::optional<std::string> database = []() -> std::optional<std::string> {
    const auto socket = clusterSocket();
    if (!socket) return std::nullopt;
    const std::string name = program_invocation_short_name;
    createDatabase(*socket, name);
    std::string connectionString = pg::socketConnectionString(*socket, kUser, name);
    pg::Connection connection(connectionString);
    service::migrateSchema(connection);
    return connectionString;
  }();
  return database;
}

std::optional<std::string> freshTestDatabase(std::string_view prefix) {
  const auto socket = clusterSocket();
  if (!socket) return std::nullopt;
  const std::string name = uniqueId(prefix);
  createDatabase(*socket, name);
  return pg::socketConnectionString(*socket, kUser, name);
}

std::string uniqueId(std::string_view prefix) {
  static std::atomic<int> next{0};
  return std::string(prefix) + "-" + std::to_string(getpid()) + "-" + std::to_string(++next);
}

void DatabaseTest::SetUp() {
  const auto database = testDatabase();
  if (!database) {
    GTEST_SKIP() << "No PostgreSQL cluster for the store tests: run them through ctest, whose fixture starts one, "
                    "or set "
                 << kTestClusterVariable << " to the socket folder of a running cluster.";
  }
  connectionString_ = *database;
  connection_.emplace(connectionString_);
}

}  // namespace carvelo::testing
