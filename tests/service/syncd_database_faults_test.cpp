/*
 * Runs carvelo-syncd as a real process and breaks the private PostgreSQL cluster under it by
 * killing its server, closing its folder, altering its lock files or filling its disk. The tests
 * then check what clients are answered, what the service logs and how it exits. Most start with a
 * ready service, cause the fault, send requests, and read the rest of the output once the process
 * has ended. Process ids, web API keys and tokens have to be collected before the fault, since
 * afterwards they may be out of reach.
 */
#include "service/http/tls_test_client.h"
#include "service/support/syncd_process.h"
#include "service/syncd_cluster_fixture.h"

#include "core/support/json.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace carvelo::testing {
namespace syncd_database_faults_test {

namespace fs = std::filesystem;
using service::testing::TestResponse;

constexpr const char* kOwnerEmail = "owner@shop.example";
constexpr const char* kOwnerPassword = "secret words";
constexpr const char* kUnavailableBody = R"({"detail":{"code":"unavailable"}})";
// The identity routes answer in the identity service's dialect, as the device reads them.
constexpr const char* kIdentityUnavailableBody = R"({"error":{"message":"UNAVAILABLE"}})";

// Counts matches that do not overlap, so "aa" occurs once in "aaa". The part must not be empty, or
// the search would never advance.
std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// carvelo-syncd whose private cluster fails under it.
class SyncdDatabaseFaults : public SyncdClusterTest {
 protected:
  // A service with a user of the built-in identity, who signed in once (idToken_, refreshToken_).
  std::unique_ptr<SyncdProcess> serveTheOwner() {
    std::unique_ptr<SyncdProcess> service = serve();
    // The password reaches add-user on its standard input, ended by a newline. The checks here are
    // EXPECTs because gtest's ASSERT macros cannot be used in a function that returns a value;
    // after a failed sign-in both tokens stay empty.
    EXPECT_EQ(admin({"add-user", kOwnerEmail}, std::string(kOwnerPassword) + "\n").status, 0);
    const TestResponse signedIn = signIn(kOwnerEmail, kOwnerPassword);
    EXPECT_EQ(signedIn.status, 200);
    if (signedIn.status == 200) {
      const Json tokens = parseJson(signedIn.body);
      idToken_ = tokens.at("idToken").get<std::string>();
      refreshToken_ = tokens.at("refreshToken").get<std::string>();
    }
    return service;
  }

  fs::path clusterFolder() const { return fs::path(dataFolder_) / "postgres"; }

  std::string idToken_;
  std::string refreshToken_;
};

TEST_F(SyncdDatabaseFaults, AnswersUnavailableWhileItStartsItsKilledClusterAgainThenServes) {
  std::unique_ptr<SyncdProcess> service = serveTheOwner();
  // Read before the kill, because a restarted cluster writes a new process id to the same file and
  // the log is checked for the old one.
  const pid_t killed = postmaster();
  ASSERT_TRUE(killCluster(true));

  const TestResponse lost = signIn(kOwnerEmail, kOwnerPassword);
  EXPECT_EQ(lost.status, 503);
  EXPECT_EQ(lost.body, kIdentityUnavailableBody);
  EXPECT_EQ(lost.headers.count("retry-after"), 1u);
  // Until the cluster runs again every answer is that; once it runs, the sign-in's.
  for (int request = 0; request < 2; ++request) {
    // These requests race with the restart, so both answers are right and only a third one, such
    // as 500, is a failure. Waiting for the log line below ends the race, after which 200 is
    // required.
    const int status = signIn(kOwnerEmail, kOwnerPassword).status;
    EXPECT_TRUE(status == 503 || status == 200) << status;
  }
  ASSERT_TRUE(service->readUntil(" runs again.")) << service->output();
  EXPECT_EQ(signIn(kOwnerEmail, kOwnerPassword).status, 200);

  service->signal(SIGTERM);
  EXPECT_EQ(service->finish(), 0) << service->output();
  const std::string& log = service->output();
  // Several requests may have met the outage, yet the log reports it once.
  EXPECT_EQ(occurrences(log, "the database cannot be reached: "), 1u) << log;
  EXPECT_NE(log.find("does not run (its postmaster.pid: process " + std::to_string(killed)), std::string::npos) << log;
  EXPECT_EQ(log.find("signInWithPassword 500 "), std::string::npos) << log;
  // The cluster it started again stopped with it.
  EXPECT_FALSE(fs::exists(clusterFolder() / "postmaster.pid"));
}

TEST_F(SyncdDatabaseFaults, ExitsForItsSupervisorWhenItsClusterCannotStartAgain) {
  std::unique_ptr<SyncdProcess> service = serveTheOwner();
  // The key comes from an admin command that needs the running cluster, so it is fetched before
  // the kill.
  const std::string key = "?key=" + webApiKey();
  ASSERT_TRUE(killCluster());
  // Without permissions on its folder the cluster fails at every attempt to start it. This has to
  // follow killCluster, which reads postmaster.pid inside that folder.
  fs::permissions(clusterFolder(), fs::perms::none);
  // Each route answers the outage in its own dialect, with when to try again.
  struct Case {
    std::string target;
    std::string body;
    std::map<std::string, std::string> headers;
    const char* answer;
  };
  const Case cases[] = {
      {"/v1/accounts:signInWithPassword" + key,
       R"({"email":"owner@shop.example","password":"secret words"})",
       {},
       kIdentityUnavailableBody},
      {"/v1/token" + key,
       "grant_type=refresh_token&refresh_token=" + refreshToken_,
       {{"Content-Type", "application/x-www-form-urlencoded"}},
       kIdentityUnavailableBody},
      {"/v1/shops/shop-1/devices/register",
       R"({"deviceId":"till-1","displayName":"Front till"})",
       {{"Authorization", "Bearer " + idToken_}},
       kUnavailableBody},
  };
  for (const Case& c : cases) {
    const TestResponse refused = connect()->request("POST", c.target, c.body, c.headers);
    EXPECT_EQ(refused.status, 503) << c.target;
    EXPECT_EQ(refused.body, c.answer) << c.target;
    EXPECT_EQ(refused.headers.count("retry-after"), 1u) << c.target;
  }
  // No signal is sent: the service has to give up and exit by itself, with status 1. The
  // permissions are restored only after that, so that no late attempt can succeed and the teardown
  // can get into the folder again.
  const int status = service->finish();
  fs::permissions(clusterFolder(), fs::perms::owner_all);

  EXPECT_EQ(status, 1) << service->output();
  EXPECT_NE(service->output().find(
                "could not be started again after 4 tries, so carvelo-syncd stops for its supervisor to start it "
                "afresh: The database folder " +
                clusterFolder().string() + " cannot be read: Permission denied"),
            std::string::npos)
      << service->output();
}

TEST_F(SyncdDatabaseFaults, StartsOverTheLocksOfAKilledClusterThatNameAnotherProcessAndRefusesOnesItCannotJudge) {
  std::unique_ptr<SyncdProcess> service = serve();
  // SIGKILL leaves the service no chance to stop its cluster, and killing the cluster next leaves
  // both lock files behind.
  service->signal(SIGKILL);
  service->finish();
  ASSERT_TRUE(killCluster());
  const fs::path lock = clusterFolder() / "postmaster.pid";
  const fs::path socketLock = fs::path(dataFolder_) / "postgres-socket" / ".s.PGSQL.5432.lock";
  // The locks as the killed server left them, but naming a process id another process took since.
  const auto renumber = [](const fs::path& file, const std::string& firstLine) {
    // The old content is read before the file is opened, which truncates it. Only the first line
    // changes, as the part kept starts at the first newline: "4711", newline, rest becomes "lock",
    // newline, rest. An ASSERT in here ends only the lambda, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    const std::string left = contentOf(file);
    ASSERT_FALSE(left.empty()) << file;
    std::ofstream(file, std::ios::trunc) << firstLine << left.substr(left.find('\n'));
  };

  ASSERT_NO_FATAL_FAILURE(renumber(lock, "lock"));
  const Finished refused = runSyncd(inFolder({"serve", "--listen", "127.0.0.1:0"}));
  EXPECT_EQ(refused.status, 1);
  const std::string said = "The database's lock file " + lock.string() +
                           " cannot be judged: it names no process (its first line is \"lock\"). If no PostgreSQL "
                           "server runs on " +
                           clusterFolder().string() +
                           ", remove that file and start again; otherwise stop that server first.\n";
  EXPECT_EQ(refused.output, said);

  // This test's own id belongs to a process that is certainly alive but is no PostgreSQL server.
  // Checking only whether the process exists would take the locks for live ones, so the service
  // has to look at what the process is.
  const std::string self = std::to_string(getpid());
  for (const fs::path& file : {lock, socketLock}) ASSERT_NO_FATAL_FAILURE(renumber(file, self));
  service = serve();
  // serve() reports a failed start without ending the test; this ends it.
  ASSERT_NE(port_, 0) << service->output();
  for (const fs::path& file : {lock, socketLock}) {
    EXPECT_NE(service->output().find("a stale PostgreSQL lock, " + file.string() + ", was removed: process " + self +
                                     " is " + program_invocation_short_name + ", not a PostgreSQL server."),
              std::string::npos)
        << service->output();
  }
  service->signal(SIGTERM);
  EXPECT_EQ(service->finish(), 0) << service->output();
}

TEST_F(SyncdDatabaseFaults, StopsTheClusterItTookOverFromAKilledServiceWhenItStops) {
  std::unique_ptr<SyncdProcess> service = serve();
  service->signal(SIGKILL);
  EXPECT_EQ(service->finish(), -1);
  const pid_t left = postmaster();
  ASSERT_NE(left, 0);
  // Signal 0 delivers nothing and only tells whether the process exists.
  ASSERT_EQ(kill(left, 0), 0) << "the killed service's cluster runs on";

  service = serve();
  ASSERT_NE(port_, 0) << service->output();
  // The same process id shows that the running server was adopted and not replaced by a new one.
  EXPECT_EQ(postmaster(), left);
  EXPECT_NE(service->output().find("was left running by a process that ended; it is taken over"), std::string::npos)
      << service->output();
  // While it serves, administration shares the cluster and leaves it running.
  EXPECT_EQ(admin({"list-devices", "shop-9"}).output, "There is no shop shop-9.\n");
  EXPECT_EQ(postmaster(), left);
  service->signal(SIGTERM);
  EXPECT_EQ(service->finish(), 0) << service->output();
  ASSERT_FALSE(fs::exists(clusterFolder() / "postmaster.pid"));
  // This process reaps the cluster's server once it has ended.
  EXPECT_EQ(waitpid(left, nullptr, 0), left);
}

// The data folder on a small tmpfs of its own, which only root can mount.
class SyncdOnAFullDisk : public SyncdDatabaseFaults {
 protected:
  void SetUp() override {
    SyncdDatabaseFaults::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it is checked
    // here before going on.
    if (IsSkipped() || HasFatalFailure()) return;
    if (geteuid() != 0) GTEST_SKIP() << "Mounting a small tmpfs as the data folder needs root.";
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    fs::create_directory(dataFolder_);
    // The mount belongs to nobody with mode 0700, because the service runs as that user when the
    // tests run as root.
    const std::string options =
        "size=128m,mode=0700,uid=" + std::to_string(nobody->pw_uid) + ",gid=" + std::to_string(nobody->pw_gid);
    if (mount("tmpfs", dataFolder_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      GTEST_SKIP() << "A tmpfs cannot be mounted here: " << std::strerror(errno);
    }
    mounted_ = true;
  }
  void TearDown() override {
    // The cluster's files are on the tmpfs: its server goes first.
    killCluster();
    // Unmounting comes before the base teardown, and only if SetUp got as far as mounting.
    // MNT_DETACH takes the mount out of the tree even while something still holds a file on it.
    if (mounted_) umount2(dataFolder_.c_str(), MNT_DETACH);
    SyncdDatabaseFaults::TearDown();
  }

  // Writes to the data folder's disk until no byte more fits.
  void fillTheDisk() const {
    std::ofstream filler(fs::path(dataFolder_) / "filler", std::ios::binary);
    // Blocks of 1 MiB bring the 128 MiB tmpfs to its end in at most 128 rounds. Each is flushed so
    // that a full disk shows up in the stream's state and ends the loop. The file stays, so the
    // disk is still full at the later restart.
    const std::string block(1 << 20, 'x');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
    }
  }

  bool mounted_ = false;
};

TEST_F(SyncdOnAFullDisk, AnswersASignInUnavailableAndSaysTheDiskIsFullAlsoWhenStarting) {
  std::unique_ptr<SyncdProcess> service = serve();
  ASSERT_NE(port_, 0) << service->output();
  // Adding the user writes to the database and the key comes from an admin command, so both are
  // done while there is still space.
  ASSERT_EQ(admin({"add-user", kOwnerEmail}, std::string(kOwnerPassword) + "\n").status, 0);
  ASSERT_FALSE(webApiKey().empty());
  // The first sign-in's refresh token needs the table's first page on disk.
  fillTheDisk();
  const TestResponse refused = signIn(kOwnerEmail, kOwnerPassword);
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.body, kIdentityUnavailableBody);
  EXPECT_EQ(refused.headers.count("retry-after"), 1u);
  service->signal(SIGTERM);
  service->finish();
  // 53100 is PostgreSQL's SQLSTATE for a full disk.
  EXPECT_NE(service->output().find("the data folder's disk is full: 53100: could not extend file"), std::string::npos)
      << service->output();

  const Finished restart = runSyncd(inFolder({"serve", "--listen", "127.0.0.1:0"}));
  EXPECT_EQ(restart.status, 1);
  EXPECT_EQ(restart.output.rfind("The database in " + dataFolder_ +
                                     " did not start: the data folder's disk is full; free some space on it (or move "
                                     "the data folder to a larger disk) and try again.",
                                 0),
            0u)
      << restart.output;
}

}  // namespace syncd_database_faults_test
}  // namespace carvelo::testing
