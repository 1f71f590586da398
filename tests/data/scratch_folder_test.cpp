/*
 * Checks the life of a scratch folder: it goes when its object is destroyed, hands over its path
 * on release, and is swept once the process that claimed it is dead. A forked child makes folders
 * whose destructor is skipped and passes their paths back through a pipe. The sweep tests put such
 * leftovers beside entries that must survive, run removeAbandonedScratch on the shared parent,
 * then look at what is left.
 */
#include "data/scratch_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace carvelo;

namespace scratch_folder_test {

const QString kPrefix = QStringLiteral("work-");

// The folder a process made and still claimed when it was killed.
QString folderOfAKilledProcess(const QString& parent) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    const std::unique_ptr<ScratchFolder> folder = ScratchFolder::create(parent, kPrefix);
    // An empty path stands for a failed create; the child then writes nothing and the parent
    // returns an empty string.
    const QByteArray path = folder ? QFile::encodeName(folder->path()) : QByteArray();
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], path.constData(), path.size());
    ::_exit(0);  // no destructor runs, as when the process is killed
  }
  ::close(pipeEnds[1]);
  char path[4096] = {};
  // The parent has closed its own write end, so a child that ends without writing gives end of
  // file here, not an endless wait.
  const ssize_t read = ::read(pipeEnds[0], path, sizeof path - 1);
  ::close(pipeEnds[0]);
  // Waits until the child is gone, so that a sweep run after this call meets a dead owner, not one
  // still exiting.
  int status = 0;
  ::waitpid(child, &status, 0);
  return read > 0 ? QFile::decodeName(QByteArray(path, static_cast<int>(read))) : QString();
}

TEST(ScratchFolder, GoesWithItsObjectUnlessReleased) {
  QTemporaryDir parent;
  QString path;
  {
    const std::unique_ptr<ScratchFolder> folder = ScratchFolder::create(parent.path(), kPrefix);
    ASSERT_NE(folder, nullptr);
    path = folder->path();
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith(kPrefix));
    QFile(folder->filePath(QStringLiteral("data"))).open(QIODevice::WriteOnly);
  }
  EXPECT_FALSE(QFileInfo::exists(path));

  const std::unique_ptr<ScratchFolder> kept = ScratchFolder::create(parent.path(), kPrefix);
  ASSERT_NE(kept, nullptr);
  const QString released = kept->release();
  EXPECT_TRUE(QFileInfo(released).isDir());
  EXPECT_EQ(ScratchFolder::create(parent.path() + QStringLiteral("/absent"), kPrefix), nullptr);
}

TEST(ScratchFolder, TheSweepRemovesOnlyWhatNoRunningProcessClaims) {
  QTemporaryDir parent;
  const QString killed = folderOfAKilledProcess(parent.path());
  ASSERT_FALSE(killed.isEmpty());
  ASSERT_TRUE(QFileInfo(killed).isDir());
  QFile(killed + QStringLiteral("/plaintext")).open(QIODevice::WriteOnly);
  // Has the prefix but no claim file at all, which counts as abandoned.
  const QString unclaimed = parent.filePath(kPrefix + QStringLiteral("empty"));
  ASSERT_TRUE(QDir().mkpath(unclaimed));
  const std::unique_ptr<ScratchFolder> live = ScratchFolder::create(parent.path(), kPrefix);
  ASSERT_NE(live, nullptr);

  const QString otherFolder = parent.filePath(QStringLiteral("other"));
  const QString fileUnderThePrefix = parent.filePath(kPrefix + QStringLiteral("file"));
  const QString linkUnderThePrefix = parent.filePath(kPrefix + QStringLiteral("link"));
  ASSERT_TRUE(QDir().mkpath(otherFolder + QStringLiteral("/inside")));
  QFile(fileUnderThePrefix).open(QIODevice::WriteOnly);
  // The link has the prefix but leads to a folder without it. The sweep must spare both the link
  // and what lies behind it.
  ASSERT_TRUE(QFile::link(otherFolder, linkUnderThePrefix));

  removeAbandonedScratch(parent.path(), kPrefix);

  EXPECT_FALSE(QFileInfo::exists(killed));
  EXPECT_FALSE(QFileInfo::exists(unclaimed));
  EXPECT_TRUE(QFileInfo(live->path()).isDir());
  for (const QString& kept : {otherFolder + QStringLiteral("/inside"), fileUnderThePrefix, linkUnderThePrefix}) {
    // exists() follows a link to its target, so isSymLink() is asked as well for the link itself.
    EXPECT_TRUE(QFileInfo(kept).exists() || QFileInfo(kept).isSymLink()) << kept.toStdString();
  }
}

// A process killed after making its claim but before writing it leaves a
// claim that names no process; the sweep still tells a dead owner from a
// live one.
TEST(ScratchFolder, TheSweepRemovesFoldersWhoseKilledOwnerLeftAnEmptyOrUnreadableClaim) {
  QTemporaryDir parent;
  // Finds the claim without knowing its name: it must be the only file in the folder. Otherwise
  // the empty result makes the open in killedWithClaim fail.
  const auto claimIn = [](const QString& folder) {
    const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    return files.size() == 1 ? folder + QLatin1Char('/') + files.first() : QString();
  };
  const auto killedWithClaim = [&](const QByteArray& claimText) {
    const QString folder = folderOfAKilledProcess(parent.path());
    QFile claim(claimIn(folder));
    if (!claim.open(QIODevice::WriteOnly | QIODevice::Truncate)) return QString();
    claim.write(claimText);
    return folder;
  };
  const QString empty = killedWithClaim(QByteArray());
  const QString garbled = killedWithClaim(QByteArray("\x01\x02 not a claim"));
  ASSERT_FALSE(empty.isEmpty());
  ASSERT_FALSE(garbled.isEmpty());

  // A live process between making its claim and writing it: the claim is
  // empty, but its owner holds the claim file's lock.
  const QString starting = parent.filePath(kPrefix + QStringLiteral("starting"));
  ASSERT_TRUE(QDir().mkpath(starting));
  // Borrows the claim's file name from a folder the class made, so this has to run before the
  // sweep removes that folder.
  const QString startingClaim = starting + QLatin1Char('/') + QFileInfo(claimIn(empty)).fileName();
  const int owner = ::open(QFile::encodeName(startingClaim).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(owner, 0);
  // An flock lock belongs to the open file, not to the process, so another open of the claim
  // within this same process conflicts with it too.
  ASSERT_EQ(::flock(owner, LOCK_EX | LOCK_NB), 0);

  removeAbandonedScratch(parent.path(), kPrefix);
  EXPECT_FALSE(QFileInfo::exists(empty));
  EXPECT_FALSE(QFileInfo::exists(garbled));
  EXPECT_TRUE(QFileInfo::exists(startingClaim));

  ::close(owner);
  // Closing the descriptor dropped the lock. The claim is still empty, so the lock alone decided
  // that the folder was kept before.
  removeAbandonedScratch(parent.path(), kPrefix);
  EXPECT_FALSE(QFileInfo::exists(starting));
}

}  // namespace scratch_folder_test
