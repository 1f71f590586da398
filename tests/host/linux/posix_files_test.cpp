/*
 * Exercises the lock, directory, read, replace, query and remove calls on a real file system, each
 * test in its own temporary folder. The fixture's helpers plant files and look at what is left, so
 * expectations rest on the disk and not on the functions under test. Symbolic links play a large
 * part: a link is refused or is itself replaced, and what it points to must keep its bytes. One
 * test forks, because a lock must also hold between processes.
 */
#include "linux/posix_files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace carvelo::host {
namespace posix_files_test {

class PosixFilesTest : public ::testing::Test {
 protected:
  std::string Path(const char* name) const { return (dir.path() + "/" + name).toStdString(); }
  // ASSERT_TRUE returns from this helper only, so after a failed open the calling test still runs
  // on. The file is closed, and its buffer flushed, when it goes out of scope.
  static void Write(const std::string& path, const std::string& bytes) {
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
  }
  // A function that returns a value cannot use ASSERT_TRUE. After a failed open the test is marked
  // failed and an empty string comes back.
  static std::string Read(const std::string& path) {
    QFile file(QString::fromStdString(path));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll().toStdString();
  }
  // lstat looks at the link itself, so even a link whose target is missing counts as existing.
  // With stat, such a leftover would go unnoticed.
  static bool Exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
  }

  QTemporaryDir dir;
};

TEST_F(PosixFilesTest, ASecondLockOnTheSameFileIsRefusedUntilReleased) {
  const std::string lockPath = Path("state.lock");
  auto first = LockFileExclusively(lockPath);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(LockFileExclusively(lockPath), nullptr) << "flock is per open file description";
  first.reset();
  EXPECT_NE(LockFileExclusively(lockPath), nullptr);
}

TEST_F(PosixFilesTest, ALockHeldByAnotherProcessIsRefused) {
  const std::string lockPath = Path("state.lock");
  // The two pipes put the processes in order: the child reports on ready once it has tried the
  // lock, and holds it until a byte arrives on release. Without them the parent could try the lock
  // first.
  int ready[2];
  int release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child ends with _exit, so the fixture's destructor does not remove the folder the parent
  // still uses. No destructor runs for held either; the kernel drops the lock when it closes the
  // child's descriptors.
  if (child == 0) {
    auto held = LockFileExclusively(lockPath);
    const char status = held ? 'y' : 'n';
    (void)!::write(ready[1], &status, 1);
    char done = 0;
    (void)!::read(release[0], &done, 1);
    ::_exit(0);
  }
  char status = 0;
  ASSERT_EQ(::read(ready[0], &status, 1), 1);
  EXPECT_EQ(status, 'y');
  EXPECT_EQ(LockFileExclusively(lockPath), nullptr);
  const char done = 'x';
  ASSERT_EQ(::write(release[1], &done, 1), 1);
  // Wait for the child to be gone before locking again, as its lock lasts until it exits.
  int exitStatus = 0;
  ::waitpid(child, &exitStatus, 0);
  EXPECT_NE(LockFileExclusively(lockPath), nullptr) << "released when its holder exits";
}

TEST_F(PosixFilesTest, RefusesLinksAsLockAndDirectories) {
  const std::string target = Path("real");
  Write(target, "");
  ASSERT_EQ(::symlink(target.c_str(), Path("link").c_str()), 0);
  EXPECT_EQ(LockFileExclusively(Path("link")), nullptr);

  ASSERT_TRUE(EnsureDirectoryNoFollow(Path("folder")));
  EXPECT_TRUE(EnsureDirectoryNoFollow(Path("folder"))) << "an existing directory is fine";
  ASSERT_EQ(::symlink(Path("folder").c_str(), Path("folder-link").c_str()), 0);
  EXPECT_FALSE(EnsureDirectoryNoFollow(Path("folder-link")));
  EXPECT_FALSE(EnsureDirectoryNoFollow(target)) << "a file is not a directory";
}

TEST_F(PosixFilesTest, ReadsOnlySmallPlainFiles) {
  Write(Path("ok"), "abc");
  Write(Path("big"), std::string(129, 'x'));
  ASSERT_EQ(::symlink(Path("ok").c_str(), Path("link").c_str()), 0);
  ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
  // Opening a FIFO for reading normally blocks until a writer appears, so a plain open would hang
  // here instead of failing.
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);

  const FileRead ok = ReadFileNoFollow(Path("ok"), 128);
  EXPECT_EQ(ok.status, ReadStatus::ok);
  EXPECT_EQ(ok.bytes, "abc");
  EXPECT_EQ(ReadFileNoFollow(Path("missing"), 128).status, ReadStatus::notFound);
  for (const char* refused : {"big", "link", "folder", "fifo"}) {
    EXPECT_EQ(ReadFileNoFollow(Path(refused), 128).status, ReadStatus::failed) << refused;
  }
}

TEST_F(PosixFilesTest, ReplacesAtomicallyAndLeavesNoTemporaryFile) {
  const std::string target = Path("launch.state");
  Write(target, "old");
  // The stale text has 38 bytes and the new one 28. Writing over it without truncating would leave
  // 10 old bytes at the end.
  Write(target + ".tmp", "stale temporary content that is longer");
  ASSERT_TRUE(ReplaceFileAtomically(target, "CARVELO_WINDOWS_LAUNCH_V1\n1\n"));
  EXPECT_EQ(Read(target), "CARVELO_WINDOWS_LAUNCH_V1\n1\n");
  EXPECT_FALSE(Exists(target + ".tmp"));
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(PosixFilesTest, ARefusedMoveKeepsTheOldTargetAndRemovesTheTemporaryFile) {
  const std::string target = Path("scope.state");
  // A non-empty directory stands at the target, and rename cannot put a file over a directory.
  ASSERT_TRUE(QDir(dir.path()).mkpath("scope.state/inside"));
  EXPECT_FALSE(ReplaceFileAtomically(target, "new"));
  EXPECT_TRUE(Exists(target + "/inside"));
  EXPECT_FALSE(Exists(target + ".tmp"));
}

TEST_F(PosixFilesTest, NeverWritesThroughALink) {
  const std::string victim = Path("victim");
  Write(victim, "keep");
  const std::string target = Path("scope.state");
  ASSERT_EQ(::symlink(victim.c_str(), (target + ".tmp").c_str()), 0);
  EXPECT_TRUE(ReplaceFileAtomically(target, "new")) << "the planted link is removed first";
  EXPECT_EQ(Read(victim), "keep");
  EXPECT_EQ(Read(target), "new");
  EXPECT_FALSE(Exists(target + ".tmp"));

  // A link at the target is replaced itself; what it pointed to stays.
  const std::string linked = Path("linked.state");
  ASSERT_EQ(::symlink(victim.c_str(), linked.c_str()), 0);
  ASSERT_TRUE(ReplaceFileAtomically(linked, "fresh"));
  // Read follows links, so "fresh" alone would also fit a write through the link. The victim's
  // unchanged bytes rule that out.
  EXPECT_EQ(Read(victim), "keep");
  EXPECT_EQ(Read(linked), "fresh");
}

TEST_F(PosixFilesTest, QueriesAndRemovesWithoutFollowing) {
  Write(Path("file"), "x");
  ASSERT_EQ(::symlink(Path("nowhere").c_str(), Path("dangling").c_str()), 0);
  EXPECT_EQ(QueryPathStateNoFollow(Path("file")), PathState::exists);
  EXPECT_EQ(QueryPathStateNoFollow(Path("dangling")), PathState::exists);
  EXPECT_EQ(QueryPathStateNoFollow(Path("missing")), PathState::notFound);
  // A path below a plain file fails with ENOTDIR, not ENOENT, and so must not be reported as
  // missing.
  EXPECT_EQ(QueryPathStateNoFollow(Path("file") + "/below"), PathState::unreadable);
  EXPECT_TRUE(RemoveFileNoFollow(Path("file")));
  EXPECT_FALSE(RemoveFileNoFollow(Path("file")));
}

}  // namespace posix_files_test
}  // namespace carvelo::host
