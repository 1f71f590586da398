/*
 * Runs carvelo-syncd with its records in a PostgreSQL server named by --database instead of a
 * private cluster in the data folder. SetUp gets a fresh database and puts it in storeOptions_,
 * which the fixture's serve() and admin() use. The tests then leave out either the database or the
 * data folder and compare the exact refusal, and they check through the running service that
 * accepted commands reached its store.
 */
#include "service/support/test_database.h"
#include "syncd_cluster_fixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace carvelo::testing {
namespace syncd_external_database_test {

namespace fs = std::filesystem;

// carvelo-syncd kept in a database of the test run's own server, started apart from the service.
class SyncdExternalDatabase : public SyncdClusterTest {
 protected:
  void SetUp() override {
    SyncdClusterTest::SetUp();
    const std::optional<std::string> database = freshTestDatabase("external");
    // Skipping in SetUp keeps the test's body from running, so the tests can rely on database_
    // being set.
    if (!database)
      GTEST_SKIP() << "No PostgreSQL server for this test: run it through ctest, whose fixture starts one.";
    database_ = *database;
    storeOptions_ = {"--database", database_};
  }

  // Runs without --database, as an administrator who forgot it would.
  Finished withoutDatabase(const std::vector<std::string>& arguments, const std::string& input = {}) const {
    // The command is put together here because admin() would add the storeOptions_ that this call
    // has to lack.
    std::vector<std::string> command = {"admin"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    command.insert(command.end(), {"--data-dir", dataFolder_});
    return runSyncd(command, input);
  }

  // Nothing of a private cluster is in the data folder.
  void expectNoPrivateCluster() const {
    // The list includes the names used while a cluster is being made, so an attempt that was
    // broken off also shows.
    for (const char* made : {"postgres", "postgres.partial", "postgres-socket", "postgres.log"}) {
      EXPECT_FALSE(fs::exists(fs::path(dataFolder_) / made)) << made;
    }
  }

  std::string database_;
};

TEST_F(SyncdExternalDatabase, AdministrationReachesTheServerTheServiceKeepsItsRecordsIn) {
  const std::unique_ptr<SyncdProcess> service = serve();
  ASSERT_NE(port_, 0);
  // The folder keeps where the records are, never how to reach them.
  const std::string settings = contentOf(fs::path(dataFolder_) / "service.json");
  EXPECT_NE(settings.find(R"("store": "externalServer")"), std::string::npos) << settings;
  // The text from "dbname=" to the end of the connection string is looked for. The string must
  // contain "dbname=", since substr would throw on a position that was not found.
  EXPECT_EQ(settings.find(database_.substr(database_.find("dbname="))), std::string::npos) << settings;

  const std::string forgot = "The carvelo-syncd service set up in " + dataFolder_ +
                             " keeps its records in a PostgreSQL server named with --database: give this command "
                             "the same --database as the service.\n";
  struct Case {
    std::vector<std::string> arguments;
    std::string input = {};
  };
  const std::vector<Case> cases = {
      {{"add-user", "one@shop.example"}, "a long password\n"},
      {{"create-shop", "main-shop", "Corner Pharmacy"}},
      {{"client-values"}},
  };
  // The service is running and its database can be reached meanwhile, so the missing option is the
  // only cause of these refusals.
  for (const Case& c : cases) {
    const Finished refused = withoutDatabase(c.arguments, c.input);
    EXPECT_EQ(refused.status, 1) << c.arguments[0] << ": " << refused.output;
    EXPECT_EQ(refused.output, forgot) << c.arguments[0];
  }
  expectNoPrivateCluster();

  const Finished added = admin({"add-user", "one@shop.example"}, "a long password\n");
  ASSERT_EQ(added.status, 0) << added.output;
  // The user was added by a separate admin process; signing in through the service proves that
  // both use the same database.
  const service::testing::TestResponse signedIn = signIn("one@shop.example", "a long password");
  EXPECT_EQ(signedIn.status, 200) << signedIn.body;
  // The id in the answer has to be the uid that add-user printed, so it is the same user and not
  // just the same address.
  EXPECT_NE(signedIn.body.find(R"("localId":")" + between(added.output, "by its uid:\n", "\n") + "\""),
            std::string::npos)
      << signedIn.body;
  service->signal(SIGTERM);
  EXPECT_EQ(service->finish(), 0) << service->output();

  // A later start without --database would serve a new, empty store.
  SyncdProcess restarted({"serve", "--data-dir", dataFolder_, "--listen", "127.0.0.1:0"});
  // The start is refused because of the kind of store kept in service.json, with the same message
  // the admin commands give.
  EXPECT_EQ(restarted.finish(), 1) << restarted.output();
  EXPECT_EQ(restarted.output(), forgot);
  expectNoPrivateCluster();
}

TEST_F(SyncdExternalDatabase, RecordCommandsGivenTheDatabaseNeedNoDataFolder) {
  const std::unique_ptr<SyncdProcess> service = serve();
  // std::nullopt takes a variable out of the environment. Without both of them there is no default
  // data folder to fall back on.
  const SyncdLaunch homeless{.environment = {{"HOME", std::nullopt}, {"XDG_DATA_HOME", std::nullopt}}};
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string said;
  };
  // create-shop touches only records, so the database is enough. client-values also needs the
  // keys, which are files in the data folder, and so it fails with status 1 although the database
  // is given.
  const std::vector<Case> cases = {
      {{"create-shop", "far-shop", "Hill Pharmacy"},
       0,
       "Shop far-shop (Hill Pharmacy) is created; approve-shop opens it.\n"},
      {{"client-values"},
       1,
       "client-values reads the service's keys, so it needs the service's data folder: name it with --data-dir.\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"admin"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    arguments.insert(arguments.end(), {"--database", database_});
    SyncdProcess process(arguments, homeless);
    EXPECT_EQ(process.finish(), c.status) << c.arguments[0] << ": " << process.output();
    EXPECT_EQ(process.output(), c.said) << c.arguments[0];
  }
  // The shop made without a folder is the service's.
  const Finished listed = admin({"list-devices", "far-shop"});
  EXPECT_EQ(listed.status, 0) << listed.output;
  // An unknown shop would give another message and status 1, so this answer proves that the shop
  // arrived in the service's store.
  EXPECT_EQ(listed.output, "Shop far-shop has no devices.\n");
  service->signal(SIGTERM);
  EXPECT_EQ(service->finish(), 0) << service->output();
  expectNoPrivateCluster();
}

}  // namespace syncd_external_database_test
}  // namespace carvelo::testing
