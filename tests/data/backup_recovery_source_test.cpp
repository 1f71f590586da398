/*
 * Checks that a desktop backup source keeps its path and reads the file's bytes, and that the
 * picker's label and extension stay fixed.
 */
#include "data/backup_recovery_source.h"

#include "core/support/errors.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace carvelo {
namespace backup_recovery_source_test {

TEST(DesktopBackupSourceTest, ReadsThePickedFile) {
  QTemporaryDir temp;
  const QString path = temp.filePath(QStringLiteral("picked.carvelobackup"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("CARVBKP1");
  // Closing flushes the bytes, so the read through a second handle below finds them.
  file.close();

  const DesktopBackupSource source(path);
  EXPECT_EQ(source.localPath(), path);
  EXPECT_EQ(source.openRead()->readAll(), "CARVBKP1");
  // A missing file must surface as StateError, not as an empty backup.
  EXPECT_THROW(DesktopBackupSource(temp.filePath(QStringLiteral("absent"))).openRead(), StateError);
}

TEST(BackupSourcePickerTest, OffersOneTypeGroupForBackups) {
  EXPECT_STREQ(BackupSourcePicker::kTypeLabel, "Encrypted backup");
  EXPECT_STREQ(BackupSourcePicker::kExtension, "carvelobackup");
}

}  // namespace backup_recovery_source_test
}  // namespace carvelo
