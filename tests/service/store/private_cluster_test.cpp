/*
 * Runs real PostgreSQL clusters in scratch folders to check how PrivateCluster handles a first
 * start, a second user, a restart and a folder it must refuse. The restart scenario reports
 * through a returned string, with "" for success, because under root it runs in a forked child
 * whose gtest failures would not reach the parent. There the child prints the string and its exit
 * status is turned back into a message for the single EXPECT_EQ.
 */
#include "service/store/private_cluster.h"

#include "service/store/pg_connection.h"
#include "service/store/schema.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>

namespace carvelo::testing {
namespace private_cluster_test {

namespace fs = std::filesystem;

// A folder of its own under the system's temporary folder, removed at the end.
class TemporaryFolder {
 public:
  TemporaryFolder() {
    // mkdtemp replaces the six X's in place, so it needs a mutable string. The folder it makes is
    // open to its owner only.
    std::string pattern = (fs::temp_directory_path() / "carvelo-cluster-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TemporaryFolder() {
    std::error_code error;
    fs::remove_all(path_, error);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Runs the scenario as the current user, or, as root (whom initdb refuses),
// in a child process that became nobody and owns the folder. "" is success.
std::string runAsUnprivileged(const fs::path& folder, const std::function<std::string()>& scenario) {
  if (geteuid() != 0) return scenario();
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) return "there is no user nobody";
  if (chown(folder.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) return "the folder cannot be given to nobody";
  // Text still buffered at the fork would exist in both processes and could be printed twice.
  std::cout.flush();
  const pid_t child = fork();
  if (child == 0) {
    // The groups go first: after setuid the process no longer has the right to change them.
    if (setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(2);
    std::string failure;
    // An exception escaping here would unwind into the child's copy of the test runner and remove
    // the parent's folder on the way.
    try {
      failure = scenario();
    } catch (const std::exception& error) {
      failure = error.what();
    }
    if (!failure.empty()) std::cerr << failure << std::endl;
    // _exit skips destructors and exit handlers, so the child neither deletes the folder nor goes
    // on to run further tests.
    _exit(failure.empty() ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status)) return "the child process was killed";
  return WEXITSTATUS(status) == 0 ? "" : "the child process failed (its error is above)";
}

std::int64_t shopCount(const std::string& connectionString) {
  pg::Connection connection(connectionString);
  return connection.exec("SELECT count(*) AS n FROM shop").integer(0, "n");
}

TEST(PrivateCluster, IsMadeOnFirstStartAndKeepsItsDataAcrossRestarts) {
  TemporaryFolder folder;
  const fs::path dataFolder = folder.path() / "data";
  const std::string failure = runAsUnprivileged(folder.path(), [&]() -> std::string {
    {
      // The inner scope destroys this cluster before the restart below, which expects
      // startedHere() to be true again and so needs the server down.
      service::PrivateCluster cluster(dataFolder);
      cluster.start();
      if (!cluster.startedHere()) return "the first start did not start the cluster";
      pg::Connection connection(cluster.connectionString());
      service::migrateSchema(connection);
      connection.exec("INSERT INTO shop (id, name) VALUES ('kept', 'Kept')");
      // A second process on the same folder uses the running cluster and leaves it running.
      service::PrivateCluster second(dataFolder);
      second.start();
      if (second.startedHere()) return "a running cluster was started again";
      second.stop();
      if (shopCount(second.connectionString()) != 1) return "the cluster stopped with the second user";
    }
    service::PrivateCluster cluster(dataFolder);
    cluster.start();
    if (!cluster.startedHere()) return "the restart did not start the cluster";
    pg::Connection connection(cluster.connectionString());
    // migrateSchema returns the version it found, so a schema made afresh would give 0 here.
    if (service::migrateSchema(connection) != service::latestSchemaVersion()) return "the schema was made again";
    if (shopCount(cluster.connectionString()) != 1) return "the shop did not survive the restart";
    if ((fs::status(cluster.socketFolder()).permissions() & fs::perms::all) != fs::perms::owner_all) {
      return "the socket folder is open to others";
    }
    return "";
  });
  EXPECT_EQ(failure, "");
}

TEST(PrivateCluster, FindsTheServerProgramsThroughPgConfig) {
  const fs::path binaries = service::PrivateCluster::binaryFolder();
  EXPECT_TRUE(fs::exists(binaries / "initdb"));
  EXPECT_TRUE(fs::exists(binaries / "pg_ctl"));
}

TEST(PrivateCluster, RefusesAFolderTooLongForItsSocket) {
  // "/tmp/" and 120 letters make 125 characters, more than a Unix socket address can hold. start()
  // is not called, so the constructor itself must throw.
  const fs::path longFolder = fs::path("/tmp") / std::string(120, 'd');
  try {
    service::PrivateCluster cluster(longFolder);
    ADD_FAILURE() << "accepted";
  } catch (const service::ClusterError& error) {
    EXPECT_NE(std::string(error.what()).find("too long a path"), std::string::npos) << error.what();
  }
  EXPECT_FALSE(fs::exists(longFolder));
}

}  // namespace private_cluster_test
}  // namespace carvelo::testing
