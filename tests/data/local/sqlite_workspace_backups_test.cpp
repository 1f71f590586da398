/*
 * Checks encrypted export, recovery creation and secret wiping for a workspace stored in an SQLite
 * file. The fixture seeds that file in a temporary directory next to a scratch folder, and the
 * tests reach it through one backups object. Exports deliver their result or their failure through
 * a QFuture, so the tests wait on it before looking at files.
 */
#include "data/local/sqlite_workspace_backups.h"

#include "data/local/backup_recovery.h"
#include "data/local/protected_backup.h"
#include "data/local/sqlite_business_repository.h"
#include "workspace_test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace carvelo {
namespace sqlite_workspace_backups_test {

const QString kPassphrase = QStringLiteral("correct horse battery staple");

class SqliteWorkspaceBackupsTest : public ::testing::Test {
 protected:
  // A failed ASSERT here makes GoogleTest skip the test body, so no test runs on a half-built
  // directory.
  void SetUp() override {
    ASSERT_TRUE(temp_.isValid());
    ASSERT_TRUE(QDir().mkpath(scratchRoot()));
    testing::seedPharmacy(workspacePath());
  }

  QString workspacePath() const { return temp_.filePath(QStringLiteral("operational.sqlite")); }
  QString scratchRoot() const { return temp_.filePath(QStringLiteral("support")); }

  // Must stay declared before backups_, whose initializer calls workspacePath() and so reads
  // temp_.
  QTemporaryDir temp_;
  SqliteWorkspaceBackups backups_{std::make_shared<SqliteBusinessRepository>(workspacePath(), testing::shopA())};
};

TEST_F(SqliteWorkspaceBackupsTest, ExportsAnEncryptedFileThatRemovesItsFolder) {
  const std::shared_ptr<EncryptedBackupFile> file = backups_.exportEncrypted(kPassphrase, scratchRoot()).result();
  ASSERT_NE(file, nullptr);
  QFile sealed(file->path());
  ASSERT_TRUE(sealed.open(QIODevice::ReadOnly));
  EXPECT_TRUE(sealed.readAll().startsWith("CARVBKP1"));
  // Closed before remove, since some platforms refuse to delete a file that is still open.
  sealed.close();

  file->remove();
  EXPECT_TRUE(file->path().isEmpty());
  // An empty scratch root shows that the export's folder went too, not just the file in it.
  EXPECT_TRUE(QDir(scratchRoot()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(SqliteWorkspaceBackupsTest, RefusedExportsFailTheFuture) {
  const struct {
    const char* what;
    QString passphrase;
    QString scratchRoot;
  } cases[] = {
      {"short passphrase", QString(11, QLatin1Char('a')), scratchRoot()},
      {"missing scratch root", kPassphrase, temp_.filePath(QStringLiteral("absent"))},
  };
  for (const auto& row : cases) {
    QFuture<std::shared_ptr<EncryptedBackupFile>> refused = backups_.exportEncrypted(row.passphrase, row.scratchRoot);
    // The export call sits outside the macro, so a refusal thrown directly would fail the test; it
    // must be stored in the future and rethrown by waitForFinished.
    EXPECT_THROW(refused.waitForFinished(), ProtectedBackupException) << row.what;
  }
}

TEST_F(SqliteWorkspaceBackupsTest, EachRecoveryIsNewAndProtectsTheWorkspaceFile) {
  const QString support = temp_.filePath(QStringLiteral("support"));
  const std::shared_ptr<WorkspaceRecovery> first = backups_.recovery([support] { return support; });
  const std::shared_ptr<WorkspaceRecovery> second = backups_.recovery([support] { return support; });
  EXPECT_NE(first, second);
  for (const auto& recovery : {first, second}) {
    // The recovery comes back as the WorkspaceRecovery interface, so the cast is needed to reach
    // protectedPaths.
    const auto* service = dynamic_cast<const BackupRecoveryService*>(recovery.get());
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->protectedPaths(), QStringList{workspacePath()});
  }
}

TEST_F(SqliteWorkspaceBackupsTest, WipeEmptiesTheText) {
  for (const QString& text : {QString(), kPassphrase, QString(1024, QLatin1Char('p'))}) {
    // Building from pointer and size makes a deep copy. A plain QString copy would share its
    // buffer with kPassphrase, and the wipe would not work on a buffer of its own.
    QString secret(text.constData(), text.size());
    backups_.wipe(secret);
    EXPECT_TRUE(secret.isEmpty());
  }
}

}  // namespace sqlite_workspace_backups_test
}  // namespace carvelo
