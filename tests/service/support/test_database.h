#pragma once

#include "service/store/pg_connection.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace carvelo::testing {

// Set by the test run's cluster fixture to the cluster's socket folder.
inline constexpr const char* kTestClusterVariable = "CARVELO_TEST_PGHOST";

// The connection string of this test program's own database in the run's
// cluster, made and migrated on first use; nullopt when no cluster runs.
std::optional<std::string> testDatabase();

// A database of its own for one test, made on each call (slow: for the few
// tests that need an empty one); nullopt when no cluster runs.
std::optional<std::string> freshTestDatabase(std::string_view prefix);

// An id unique within the test run ("prefix-<process>-<n>"): tests share a
// database and keep apart by the shops, users and devices they make.
std::string uniqueId(std::string_view prefix);

// A store test: a connection to the migrated test database, or a skip that
// says how to get a cluster.
class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override;

  pg::Connection& connection() { return *connection_; }
  const std::string& connectionString() const { return connectionString_; }

 private:
  std::string connectionString_;
  std::optional<pg::Connection> connection_;
};

}  // namespace carvelo::testing
