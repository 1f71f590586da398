#include "data/local/protected_backup.h"

#include "data/local/local_database.h"
#include "data/local/protected_backup_format.h"
#include "data/local/sqlite_business_repository.h"
#include "workspace_test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <vector>

namespace carvelo {
namespace {

using testing::Inspector;

const QString kPassphrase = QStringLiteral("correct horse battery staple");

class ProtectedBackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.isValid());
    ASSERT_TRUE(QDir().mkpath(scratchRoot()));
    testing::seedPharmacy(workspacePath());
  }

  QString workspacePath() const { return temp_.filePath(QStringLiteral("operational.sqlite")); }
  QString scratchRoot() const { return temp_.filePath(QStringLiteral("support")); }
  QString destination() const { return temp_.filePath(QStringLiteral("restored.sqlite")); }

  QStringList scratchEntries() const {
    return QDir(scratchRoot()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  }

  QByteArray exportWorkspace() {
    SqliteBusinessRepository repository(workspacePath(), testing::shopA());
    return exportEncrypted(repository, kPassphrase, scratchRoot()).result();
  }

  void restore(const QByteArray& bytes, const QString& passphrase = kPassphrase) {
    restoreEncrypted(bytes, passphrase, destination(), scratchRoot()).waitForFinished();
  }

  // A refused restore leaves neither a destination nor a scratch directory.
  void expectRefused(const QByteArray& bytes, const char* what, const QString& passphrase = kPassphrase) {
    EXPECT_THROW(restore(bytes, passphrase), ProtectedBackupException) << what;
    EXPECT_FALSE(QFileInfo::exists(destination())) << what;
    EXPECT_TRUE(scratchEntries().isEmpty()) << what;
  }

  QTemporaryDir temp_;
};

TEST_F(ProtectedBackupTest, ExportsReadBackAndEachExportIsFresh) {
  const QByteArray first = exportWorkspace();
  const QByteArray second = exportWorkspace();
  EXPECT_TRUE(scratchEntries().isEmpty());
  EXPECT_TRUE(first.startsWith("CARVBKP1"));
  EXPECT_NE(first.mid(0, 400), second.mid(0, 400));  // salt, nonce and time differ

  for (const QByteArray& bytes : {first, second}) {
    restore(bytes);
    EXPECT_TRUE(scratchEntries().isEmpty());
    Inspector restored(destination());
    EXPECT_EQ(restored.count("SELECT count(*) FROM medicine"), 1);
    EXPECT_EQ(restored.text("SELECT value FROM metadata WHERE key='shopId'"), QStringLiteral("shop-a"));
    EXPECT_EQ(restored.count("PRAGMA user_version"), LocalDatabase::kSchemaVersion);
    ASSERT_TRUE(QFile::remove(destination()));
  }
}

TEST_F(ProtectedBackupTest, WrongPassphraseAndChangedBytesAreRefused) {
  const QByteArray file = exportWorkspace();
  expectRefused(file, "wrong passphrase", QStringLiteral("correct horse battery stapler"));

  const qsizetype headerBytes = qFromBigEndian<quint32>(file.constData() + 8);
  const qsizetype saltText = file.indexOf("\"salt\":\"") + 10;
  struct Case {
    const char* where;
    qsizetype offset;
  };
  const std::vector<Case> cases = {
      {"magic", 3},
      {"header salt", saltText},
      {"ciphertext", 12 + headerBytes + 5000},
      {"tag", file.size() - 3},
  };
  for (const Case& c : cases) {
    QByteArray changed = file;
    changed[c.offset] = static_cast<char>(changed[c.offset] ^ 0x04);
    expectRefused(changed, c.where);
  }
}

TEST_F(ProtectedBackupTest, RefusalsBeforeAnyWork) {
  const QByteArray tooLarge(backup_format::kMaxFileBytes + 1, '\0');
  EXPECT_THROW(restoreEncrypted(tooLarge, kPassphrase, destination(), scratchRoot()).waitForFinished(),
               ProtectedBackupException);
  EXPECT_THROW(restoreEncrypted("CARVBKP1", kPassphrase, QString(), scratchRoot()).waitForFinished(),
               ProtectedBackupException);
  expectRefused(QByteArray(27, '\0'), "27 bytes");
  expectRefused("CARVBKP1", "short passphrase", QStringLiteral("eleven char"));
}

TEST_F(ProtectedBackupTest, ExistingDestinationIsNeverTouched) {
  QFile existing(destination());
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.write("keep me");
  existing.close();
  // The destination is tested first, so no key is derived here.
  EXPECT_THROW(restore(QByteArray(400, 'x')), ProtectedBackupException);
  ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
  EXPECT_EQ(existing.readAll(), "keep me");
  existing.close();
  ASSERT_TRUE(existing.remove());

  ASSERT_TRUE(QFile::link(temp_.filePath(QStringLiteral("nowhere")), destination()));
  EXPECT_THROW(restore(QByteArray(400, 'x')), ProtectedBackupException);
  EXPECT_TRUE(QFileInfo(destination()).isSymLink());
  EXPECT_FALSE(QFileInfo::exists(temp_.filePath(QStringLiteral("nowhere"))));
}

TEST_F(ProtectedBackupTest, AuthenticPlaintextMustBeTheDatabaseItsHeaderNames) {
  const SecretBuffer passphrase = backup_format::checkedPassphrase(kPassphrase);
  backup_format::Header header;
  header.salt = QByteArray(32, 's');
  header.nonce = QByteArray(12, 'n');
  const SecretBuffer key = backup_format::deriveKey(passphrase, header.salt);

  const QByteArray notSqlite(100, 'x');
  header.schema = 9;
  header.plaintextBytes = notSqlite.size();
  expectRefused(backup_format::seal(header, SecretBuffer(notSqlite.constData(), 100), key), "not a database");

  // The workspace is at version 9; the header claims 8.
  LocalDatabase::open(workspacePath()).backup(temp_.filePath(QStringLiteral("copy.sqlite")));
  QFile copy(temp_.filePath(QStringLiteral("copy.sqlite")));
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
  const QByteArray database = copy.readAll();
  header.schema = 8;
  header.plaintextBytes = database.size();
  expectRefused(backup_format::seal(header, SecretBuffer(database.constData(), database.size()), key),
                "schema differs");
}

TEST_F(ProtectedBackupTest, FailedExportLeavesNoScratchDirectory) {
  SqliteBusinessRepository missing(temp_.filePath(QStringLiteral("absent/operational.sqlite")), testing::shopA());
  EXPECT_THROW(exportEncrypted(missing, kPassphrase, scratchRoot()).result(), ProtectedBackupException);
  EXPECT_TRUE(scratchEntries().isEmpty());

  SqliteBusinessRepository repository(workspacePath(), testing::shopA());
  EXPECT_THROW(exportEncrypted(repository, QStringLiteral("eleven char"), scratchRoot()).result(),
               ProtectedBackupException);
  EXPECT_THROW(exportEncrypted(repository, kPassphrase, temp_.filePath(QStringLiteral("absent"))).result(),
               ProtectedBackupException);
  const QString linkedRoot = temp_.filePath(QStringLiteral("linked"));
  ASSERT_TRUE(QFile::link(scratchRoot(), linkedRoot));
  EXPECT_THROW(exportEncrypted(repository, kPassphrase, linkedRoot).result(), ProtectedBackupException);
  EXPECT_TRUE(scratchEntries().isEmpty());
}

TEST(DeletePlaintextScratchTest, RemovesTheTreeButNeverFollowsALink) {
  QTemporaryDir temp;
  const QString scratch = temp.filePath(QStringLiteral("carvelo-protected-x"));
  ASSERT_TRUE(QDir().mkpath(scratch + QStringLiteral("/nested")));
  QFile(scratch + QStringLiteral("/snapshot.sqlite")).open(QIODevice::WriteOnly);
  deletePlaintextScratch(scratch);
  EXPECT_FALSE(QFileInfo::exists(scratch));
  EXPECT_NO_THROW(deletePlaintextScratch(scratch));  // already gone

  const QString target = temp.filePath(QStringLiteral("elsewhere"));
  ASSERT_TRUE(QDir().mkpath(target));
  QFile(target + QStringLiteral("/keep")).open(QIODevice::WriteOnly);
  ASSERT_TRUE(QFile::link(target, scratch));
  deletePlaintextScratch(scratch);
  EXPECT_FALSE(QFileInfo(scratch).isSymLink());
  EXPECT_TRUE(QFileInfo::exists(target + QStringLiteral("/keep")));
}

}  // namespace
}  // namespace carvelo
