/*
 * Runs removeAbandonedPlaintext on a real directory tree inside a temporary folder. The main test
 * plants small files on paths that have to go and on near misses that have to stay, holds two live
 * ScratchFolder objects while the cleanup runs, and then looks at what is left. A second test
 * covers a support directory that does not exist.
 */
#include "data/local/plaintext_leftovers.h"

#include "data/local/backup_recovery.h"
#include "data/local/protected_backup.h"
#include "data/scratch_folder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace carvelo {
namespace plaintext_leftovers_test {

// A failed ASSERT here ends only this helper, not the calling test. The parent folders come first
// because QFile does not create them.
void touch(const QString& path) {
  ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("plaintext");
}

TEST(PlaintextLeftovers, ScratchCopiesOfAKilledProcessGoAndEverythingElseStays) {
  QTemporaryDir temp;
  const QString support = temp.path();
  const QString area = support + QLatin1Char('/') + kRecoveryAreaName;
  const QStringList leftovers = {
      support + QStringLiteral("/carvelo-protected-Ab12Cd/snapshot.sqlite"),
      support + QStringLiteral("/carvelo-protected-Ef34Gh/backup.carvelobackup"),
      area + QStringLiteral("/staging-Ij56Kl/workspace.sqlite"),
      area + QStringLiteral("/staging-Ij56Kl/carvelo-protected-Mn78Op/snapshot.sqlite"),
  };
  // Apart from the ordinary workspace, each path misses by one detail: a plain file with the
  // folder prefix, another prefix in the recovery area, or a right prefix at the wrong level.
  const QStringList kept = {
      support + QStringLiteral("/workspaces/shop-a/operational.sqlite"),
      support + QStringLiteral("/carvelo-protected-note.txt"),
      area + QStringLiteral("/recovery-Qr90St/workspace.sqlite"),
      area + QStringLiteral("/carvelo-protected-Uv12Wx/snapshot.sqlite"),
      support + QStringLiteral("/staging-Yz34Ab/workspace.sqlite"),
  };
  for (const QString& path : leftovers + kept) touch(path);
  // A running copy's export and preview are in progress.
  const std::unique_ptr<ScratchFolder> exporting = ScratchFolder::create(support, kProtectedScratchPrefix);
  const std::unique_ptr<ScratchFolder> previewing = ScratchFolder::create(area, kStagingPrefix);
  ASSERT_TRUE(exporting && previewing);

  removeAbandonedPlaintext(support);

  for (const QString& path : leftovers) {
    // Looks for the folder rather than the file, so an emptied scratch folder left behind still
    // fails.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(path).absolutePath())) << path.toStdString();
  }
  for (const QString& path : kept) EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
  EXPECT_TRUE(QFileInfo(exporting->path()).isDir());
  EXPECT_TRUE(QFileInfo(previewing->path()).isDir());
}

TEST(PlaintextLeftovers, AMissingSupportDirectoryIsNothingToDo) {
  QTemporaryDir temp;
  EXPECT_NO_THROW(removeAbandonedPlaintext(temp.filePath(QStringLiteral("absent"))));
  // The cleanup must not create the directory it was asked to look through.
  EXPECT_FALSE(QFileInfo::exists(temp.filePath(QStringLiteral("absent"))));
}

}  // namespace plaintext_leftovers_test
}  // namespace carvelo
