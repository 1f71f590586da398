/*
 * Tests how a PostgreSQL lock file is judged by the process it names, and when it may be removed.
 * Most cases use written files with the ids of this process and of ended children; the last one
 * reads the file of the running test cluster. Inspecting gives a state and a finding in words, and
 * removal takes that earlier reading and acts only if the file still matches it.
 */
#include "service/store/postmaster_lock.h"

#include "service/data_folder/temporary_folder.h"
#include "service/support/test_database.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace carvelo::testing {
namespace postmaster_lock_test {

namespace fs = std::filesystem;
using State = service::PostmasterLock::State;

// A lock file as PostgreSQL writes it: the process id, then the data folder, start time and port.
void writeLockFile(const fs::path& file, const std::string& firstLine, const std::string& folder = "/data") {
  // The temporary stream replaces the old content and closes at the end of the statement, so the
  // file is complete before it is inspected.
  std::ofstream(file) << firstLine << "\n" << folder << "\n1767225600\n5432\n";
}

// A child process that has ended, reaped or left a zombie.
pid_t endedChild(bool reaped) {
  const pid_t child = fork();
  // _exit leaves the child without running the exit handlers or flushing the output buffers it
  // copied from the test process.
  if (child == 0) _exit(0);
  siginfo_t info{};
  // WNOWAIT waits for the end but leaves the child unreaped, so its process id stays in use. A
  // wait broken off by a signal is repeated.
  while (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | (reaped ? 0 : WNOWAIT)) != 0 && errno == EINTR) {
  }
  return child;
}

TEST(PostmasterLock, IsStaleWhenItsProcessIsGoneOrNoPostgresqlServerAndUndecidedWhenItNamesNone) {
  const TemporaryFolder folder;
  const fs::path file = folder.path() / "postmaster.pid";
  const pid_t zombie = endedChild(false);
  const pid_t gone = endedChild(true);
  const std::string self = std::to_string(getpid());
  struct Case {
    std::optional<std::string> firstLine;
    State state;
    std::string finding;
  };
  // An absent file differs from one with an empty first line, and "12ab" is not read as process
  // 12. This test process is alive but no PostgreSQL server, so its id makes the lock stale.
  const Case cases[] = {
      {std::nullopt, State::absent, ""},
      {"", State::undecided, "it names no process (its first line is \"\")"},
      {"12ab", State::undecided, "it names no process (its first line is \"12ab\")"},
      {self, State::stale, "process " + self + " is " + program_invocation_short_name + ", not a PostgreSQL server"},
      {std::to_string(zombie), State::stale, "process " + std::to_string(zombie) + " has ended"},
      {std::to_string(gone), State::stale, "process " + std::to_string(gone) + " is gone"},
  };
  for (const Case& c : cases) {
    fs::remove(file);
    if (c.firstLine) writeLockFile(file, *c.firstLine);
    const service::PostmasterLock lock = service::inspectPostmasterLock(file, folder.path());
    EXPECT_EQ(lock.state, c.state) << c.finding;
    EXPECT_EQ(lock.finding, c.finding);
  }
  // Reaps the zombie, which had to last until its case was checked.
  waitpid(zombie, nullptr, 0);
}

TEST(PostmasterLock, IsRemovedOnlyAsItWasRead) {
  const TemporaryFolder folder;
  const fs::path file = folder.path() / "postmaster.pid";
  writeLockFile(file, std::to_string(getpid()));
  // The file names this test process, so it counts as stale and could be removed if it stayed
  // unchanged.
  const service::PostmasterLock read = service::inspectPostmasterLock(file, folder.path());
  ASSERT_EQ(read.state, State::stale);
  // A server that started since wrote its own.
  writeLockFile(file, std::to_string(getpid()), "/other");
  // The process id is the same in both files and only the folder line differs, so comparing ids
  // alone would not be enough. A fresh reading then allows the removal.
  EXPECT_FALSE(service::removeStaleLock(read));
  EXPECT_TRUE(fs::exists(file));
  EXPECT_TRUE(service::removeStaleLock(service::inspectPostmasterLock(file, folder.path())));
  EXPECT_FALSE(fs::exists(file));
}

class PostmasterLockOfTheTestCluster : public DatabaseTest {};

TEST_F(PostmasterLockOfTheTestCluster, IsHeldForItsOwnFolderOnlyWhileItsServerRuns) {
  // Resolves symbolic links, so the path matches the one in the finding below.
  const fs::path data = fs::canonical(connection().exec("SELECT current_setting('data_directory') AS d").text(0, "d"));
  const fs::path file = data / "postmaster.pid";
  const service::PostmasterLock own = service::inspectPostmasterLock(file, data);
  EXPECT_EQ(own.state, State::held) << own.finding;
  const TemporaryFolder other;
  // The same running server holds nothing for another folder, so a copied lock file would be stale
  // there.
  const service::PostmasterLock foreign = service::inspectPostmasterLock(file, other.path());
  EXPECT_EQ(foreign.state, State::stale);
  EXPECT_EQ(foreign.finding, "process " + std::to_string(own.pid) + " is the PostgreSQL server of " + data.string());
}

}  // namespace postmaster_lock_test
}  // namespace carvelo::testing
