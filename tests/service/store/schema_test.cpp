/*
 * Checks migrateSchema against fresh databases: run twice, run by several connections at once, and
 * run on a database newer than the program. The tests rely on its return value, the version found
 * before migrating, which is 0 for an empty database. Each test skips itself when no cluster is
 * configured.
 */
#include "service/store/schema.h"

#include "service/support/test_database.h"

#include <gtest/gtest.h>

#include <thread>

namespace carvelo::testing {
namespace schema_test {

std::int64_t count(pg::Connection& connection, const std::string& sql) { return connection.exec(sql).integer(0, 0); }

TEST(Schema, AppliesEveryStepOnceAndRecordsIt) {
  const auto database = freshTestDatabase("schema");
  if (!database) GTEST_SKIP() << "No PostgreSQL cluster (" << kTestClusterVariable << " is not set).";
  pg::Connection connection(*database);
  EXPECT_EQ(service::migrateSchema(connection), 0);
  EXPECT_EQ(service::migrateSchema(connection), service::latestSchemaVersion());
  // schema_version holds one row per applied step, so a step applied twice would raise the count
  // above the latest version.
  EXPECT_EQ(count(connection, "SELECT count(*) FROM schema_version"), service::latestSchemaVersion());
  for (const char* table :
       {"shop", "app_user", "refresh_token", "member", "device", "grant_issued", "journal", "ledger_record"}) {
    EXPECT_EQ(count(connection, std::string("SELECT count(*) FROM ") + table), 0) << table;
  }
}

TEST(Schema, ProcessesMigratingTogetherEndWithOneSchema) {
  const auto database = freshTestDatabase("together");
  if (!database) GTEST_SKIP() << "No PostgreSQL cluster (" << kTestClusterVariable << " is not set).";
  constexpr int kMigrators = 4;
  std::vector<int> before(kMigrators, -1);
  std::vector<std::thread> migrators;
  for (int i = 0; i < kMigrators; ++i) {
    // Each thread has its own connection and writes only its own element of before, so no lock is
    // needed. The index is captured by value because the loop goes on changing it.
    migrators.emplace_back([&, i] {
      pg::Connection connection(*database);
      before[static_cast<std::size_t>(i)] = service::migrateSchema(connection);
    });
  }
  for (std::thread& migrator : migrators) migrator.join();
  // Of four migrators one must find 0 and the other three the finished schema. One that saw a
  // half-made schema would report a version between and fail the second check.
  EXPECT_EQ(std::count(before.begin(), before.end(), 0), 1);
  EXPECT_EQ(std::count(before.begin(), before.end(), service::latestSchemaVersion()), kMigrators - 1);
  pg::Connection connection(*database);
  EXPECT_EQ(count(connection, "SELECT count(*) FROM schema_version"), service::latestSchemaVersion());
}

TEST(Schema, ANewerDatabaseIsRefusedUntouched) {
  const auto database = freshTestDatabase("newer");
  if (!database) GTEST_SKIP() << "No PostgreSQL cluster (" << kTestClusterVariable << " is not set).";
  pg::Connection connection(*database);
  service::migrateSchema(connection);
  connection.exec("INSERT INTO schema_version (version) VALUES ($1)", {service::latestSchemaVersion() + 1});
  EXPECT_THROW(service::migrateSchema(connection), pg::Error);
  // The steps' rows plus the one inserted above: the refusal neither removed that row nor added
  // another.
  EXPECT_EQ(count(connection, "SELECT count(*) FROM schema_version"), service::latestSchemaVersion() + 1);
}

}  // namespace schema_test
}  // namespace carvelo::testing
