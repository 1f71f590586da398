/*
 * Checks which directories are refused because they are, or contain, a protected path. The plain
 * path comparison is tested on text alone. The fixture then builds a small real tree, since
 * assertUnprotected looks through links and needs the checked directory to exist. A refusal is a
 * StateError.
 */
#include "data/local/backup_recovery_protected_paths.h"

#include "core/support/errors.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <vector>

namespace carvelo {
namespace backup_recovery_protected_paths_test {

TEST(PathIsWithinTest, ComparesWholeSegments) {
  struct Case {
    const char* path;
    const char* directory;
    bool within;
  };
  // "/ab/c" starts with the text "/a" but not with that segment, so it is outside. "/a/b/../b/c"
  // counts as "/a/b/c", and a trailing slash or equal paths still give true.
  const std::vector<Case> cases = {
      {"/a/b/workspace.sqlite", "/a", true},
      {"/a/b", "/a/b", true},
      {"/a/b", "/a/b/", true},
      {"/a/b/../b/c", "/a/b", true},
      {"/ab/c", "/a", false},
      {"/a", "/a/b", false},
      {"/x/a/b", "/a", false},
      {"/anything", "/", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pathIsWithin(QString::fromLatin1(c.path), QString::fromLatin1(c.directory)), c.within)
        << c.path << " in " << c.directory;
  }
}

class RecoveryProtectedPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(QDir().mkpath(dir("area/holder/workspace")));
    ASSERT_TRUE(QDir().mkpath(dir("area/sibling")));
    // The temporary QFile creates an empty file and closes it at the end of the statement.
    QFile(dir("area/holder/workspace/operational.sqlite")).open(QIODevice::WriteOnly);
  }
  QString dir(const char* relative) const { return temp_.filePath(QString::fromLatin1(relative)); }

  QTemporaryDir temp_;
};

TEST_F(RecoveryProtectedPathsTest, RefusesADirectoryThatIsOrHoldsAProtectedPath) {
  const RecoveryProtectedPaths paths(dir("area/holder/workspace/operational.sqlite"));
  for (const char* refused : {"area", "area/holder", "area/holder/workspace"}) {
    EXPECT_THROW(paths.assertUnprotected(dir(refused)), StateError) << refused;
  }
  EXPECT_NO_THROW(paths.assertUnprotected(dir("area/sibling")));
  // A directory that does not exist is refused too, not taken as unprotected.
  EXPECT_THROW(paths.assertUnprotected(dir("area/absent")), StateError);
}

TEST_F(RecoveryProtectedPathsTest, SeesThroughSymbolicLinksOnBothSides) {
  ASSERT_TRUE(QFile::link(dir("area/holder"), dir("alias")));
  // The protected file named through a link still protects the real place.
  const RecoveryProtectedPaths throughLink(dir("alias/workspace/operational.sqlite"));
  EXPECT_THROW(throughLink.assertUnprotected(dir("area/holder")), StateError);
  // A directory named through a link is checked where it really is.
  const RecoveryProtectedPaths direct(dir("area/holder/workspace/operational.sqlite"));
  EXPECT_THROW(direct.assertUnprotected(dir("alias")), StateError);
}

TEST_F(RecoveryProtectedPathsTest, MissingProtectedPathsStillCountAndTheSetOnlyGrows) {
  RecoveryProtectedPaths paths(dir("area/holder/workspace/operational.sqlite"));
  paths.add(dir("area/sibling/picked.carvelobackup"));  // not there (any more)
  paths.add(QString());
  // The constructor's path and the picked file make two; the empty path is not counted. The
  // missing picked file still blocks its parent, area/sibling, which is unprotected without it.
  EXPECT_EQ(paths.paths().size(), 2);
  EXPECT_THROW(paths.assertUnprotected(dir("area/sibling")), StateError);
}

}  // namespace backup_recovery_protected_paths_test
}  // namespace carvelo
