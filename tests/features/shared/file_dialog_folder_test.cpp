/*
 * Checks where a file dialog opens, with settings kept in a temporary ini file: first in a default
 * folder, then in the folder of the last chosen file, and in the default again once that folder is
 * gone.
 */
#include "features/shared/file_dialog_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace carvelo {
namespace file_dialog_folder_test {

// Works out the expected default on the machine running the test, as Documents may be missing
// there; the home folder then stands in.
QString firstRunFolder() {
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

TEST(FileDialogFolder, OpensInDocumentsThenWhereTheUserLastChoseAFile) {
  QTemporaryDir scratch;
  ASSERT_TRUE(scratch.isValid());
  QSettings settings(scratch.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
  FileDialogFolder folder(&settings);
  EXPECT_EQ(folder.start(), firstRunFolder());

  const QString backups = scratch.filePath(QStringLiteral("backups"));
  ASSERT_TRUE(QDir().mkpath(backups));
  // A file path goes in, and its folder is what comes back.
  folder.remember(backups + QStringLiteral("/shop.carvelo-backup"));
  EXPECT_EQ(FileDialogFolder(&settings).start(), backups) << "remembered for the next dialog";

  ASSERT_TRUE(QDir(backups).removeRecursively());
  EXPECT_EQ(folder.start(), firstRunFolder()) << "a folder that is gone is not offered";
}

}  // namespace file_dialog_folder_test
}  // namespace carvelo
