/*
 * Takes a seeded workspace through encrypted export and restore on real files. Most tests export,
 * alter the bytes or the passphrase, and restore to a path that does not exist yet; the fixture
 * then checks that a refusal left neither a destination nor scratch folders. Exports and restores
 * are futures, so a test has to wait on them before it looks at the disk, and failures reach it as
 * exceptions thrown from that wait. One large workspace checks memory use through Linux's /proc,
 * and the last test covers the deletion of scratch folders alone.
 */
#include "data/local/protected_backup.h"

#include "core/async/futures.h"
#include "data/local/local_database.h"
#include "data/local/protected_backup_format.h"
#include "data/local/sqlite_business_repository.h"
#include "workspace_test_support.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace carvelo {
namespace protected_backup_test {

using testing::Inspector;

const QString kPassphrase = QStringLiteral("correct horse battery staple");

// Keeps the workspace, the picked backup and the destination beside the scratch root, not in it,
// so anything found in the scratch root was put there by an export or a restore. Each test gets a
// new fixture and with it a new temporary folder.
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
    // Hidden entries count as well, otherwise a leftover with a leading dot would pass unnoticed.
    return QDir(scratchRoot()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  }

  // The worker that finished an export lets go of its file a moment after
  // the caller has the result; its scratch folder goes then.
  bool scratchClears() const {
    // Polls every 5 ms for at most 5 seconds, since the worker gives no signal when it lets go.
    // False means that something was still there at the end.
    QDeadlineTimer deadline(5000);
    while (!scratchEntries().isEmpty()) {
      if (deadline.hasExpired()) return false;
      QThread::msleep(5);
    }
    return true;
  }

  // The bytes of an export; its scratch folder goes with the file object.
  QByteArray exportWorkspace() {
    SqliteBusinessRepository repository(workspacePath(), testing::shopA());
    const std::shared_ptr<ProtectedBackupFile> file = exportEncrypted(repository, kPassphrase, scratchRoot()).result();
    // Declared after the file object and so destroyed before it: the handle is closed by the time
    // the scratch folder goes. An unreadable export comes back as an empty array.
    QFile sealed(file->path());
    return sealed.open(QIODevice::ReadOnly) ? sealed.readAll() : QByteArray();
  }

  // The backup file as the user picked it, outside the scratch root.
  QString picked(const QByteArray& bytes) {
    // Each call overwrites the same file. The QFile closes on return, which flushes the bytes
    // before a restore reads them.
    const QString path = temp_.filePath(QStringLiteral("picked.carvelobackup"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    return path;
  }

  void restore(const QByteArray& bytes, const QString& passphrase = kPassphrase) {
    // Waiting rethrows an exception stored in the future, so callers can wrap restore in
    // EXPECT_THROW.
    restoreEncrypted(picked(bytes), passphrase, destination(), scratchRoot()).waitForFinished();
  }

  // A refused restore leaves neither a destination nor a scratch directory.
  void expectRefused(const QByteArray& bytes, const char* what, const QString& passphrase = kPassphrase) {
    EXPECT_THROW(restore(bytes, passphrase), ProtectedBackupException) << what;
    EXPECT_FALSE(QFileInfo::exists(destination())) << what;
    // Looks at once, without the delay that scratchClears allows: a refused restore has to be tidy
    // by the time the caller learns of it.
    EXPECT_TRUE(scratchEntries().isEmpty()) << what;
  }

  QTemporaryDir temp_;
};

TEST_F(ProtectedBackupTest, ExportsReadBackAndEachExportIsFresh) {
  const QByteArray first = exportWorkspace();
  const QByteArray second = exportWorkspace();
  EXPECT_TRUE(scratchClears());
  EXPECT_TRUE(first.startsWith("CARVBKP1"));
  EXPECT_NE(first.mid(0, 400), second.mid(0, 400));  // salt, nonce and time differ

  // Both exports come from the same workspace, so the same shop, medicine count and schema version
  // are expected from each.
  for (const QByteArray& bytes : {first, second}) {
    restore(bytes);
    EXPECT_TRUE(scratchClears());
    Inspector restored(destination());
    EXPECT_EQ(restored.count("SELECT count(*) FROM medicine"), 1);
    EXPECT_EQ(restored.text("SELECT value FROM metadata WHERE key='shopId'"), QStringLiteral("shop-a"));
    EXPECT_EQ(restored.count("PRAGMA user_version"), LocalDatabase::kSchemaVersion);
    // The next round restores to the same path, and a destination that exists is refused.
    ASSERT_TRUE(QFile::remove(destination()));
  }
}

TEST_F(ProtectedBackupTest, WrongPassphraseAndChangedBytesAreRefused) {
  const QByteArray file = exportWorkspace();
  expectRefused(file, "wrong passphrase", QStringLiteral("correct horse battery stapler"));

  // The header length is a 4-byte big-endian number right after the 8 bytes of magic.
  const qsizetype headerBytes = qFromBigEndian<quint32>(file.constData() + 8);
  // The search text is 8 characters long, so adding 10 lands on the third character of the Base64
  // salt.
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
  EXPECT_THROW(restoreEncrypted(temp_.filePath(QStringLiteral("absent")), kPassphrase, destination(), scratchRoot())
                   .waitForFinished(),
               ProtectedBackupException);
  EXPECT_THROW(restoreEncrypted(picked("CARVBKP1"), kPassphrase, QString(), scratchRoot()).waitForFinished(),
               ProtectedBackupException);
  expectRefused(QByteArray(27, '\0'), "27 bytes");
  // "eleven char" has 11 characters, one less than the minimum of 12.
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

  // A dangling link: a check that follows it would report that nothing is there, although the name
  // is taken. The restore has to refuse it, keep the link and create nothing at its target.
  ASSERT_TRUE(QFile::link(temp_.filePath(QStringLiteral("nowhere")), destination()));
  EXPECT_THROW(restore(QByteArray(400, 'x')), ProtectedBackupException);
  EXPECT_TRUE(QFileInfo(destination()).isSymLink());
  EXPECT_FALSE(QFileInfo::exists(temp_.filePath(QStringLiteral("nowhere"))));
}

TEST_F(ProtectedBackupTest, AuthenticPlaintextMustBeTheDatabaseItsHeaderNames) {
  // The backups below are sealed with the key that the restore itself derives from passphrase and
  // salt. They therefore decrypt and authenticate, and the refusal has to come from looking at the
  // plaintext.
  const SecretBuffer passphrase = backup_format::checkedPassphrase(kPassphrase);
  backup_format::Header header;
  header.salt = QByteArray(32, 's');
  header.nonce = QByteArray(12, 'n');
  const SecretBuffer key = backup_format::deriveKey(passphrase, header.salt);

  // 100 bytes is the smallest plaintext the format accepts, so the size is not the reason for the
  // refusal.
  const QByteArray notSqlite(100, 'x');
  header.schema = 9;
  header.plaintextBytes = notSqlite.size();
  expectRefused(backup_format::seal(header, SecretBuffer(notSqlite.constData(), 100), key), "not a database");

  // The workspace is at the current version; the header claims the one before.
  LocalDatabase::open(workspacePath()).backup(temp_.filePath(QStringLiteral("copy.sqlite")));
  QFile copy(temp_.filePath(QStringLiteral("copy.sqlite")));
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
  const QByteArray database = copy.readAll();
  // This plaintext is a real database, which leaves the disagreement between its own version and
  // the header as the reason to refuse it.
  header.schema = LocalDatabase::kSchemaVersion - 1;
  header.plaintextBytes = database.size();
  expectRefused(backup_format::seal(header, SecretBuffer(database.constData(), database.size()), key),
                "schema differs");
}

TEST_F(ProtectedBackupTest, FailedExportLeavesNoScratchDirectory) {
  SqliteBusinessRepository missing(temp_.filePath(QStringLiteral("absent/operational.sqlite")), testing::shopA());
  // The database's parent folder does not exist, so the export has nothing to read.
  EXPECT_THROW(awaitResult(exportEncrypted(missing, kPassphrase, scratchRoot())), ProtectedBackupException);
  EXPECT_TRUE(scratchEntries().isEmpty());

  // From here on the workspace is a good one, and each call has one thing wrong with it: a
  // passphrase of 11 characters, a scratch root that does not exist, or a root that is a link.
  SqliteBusinessRepository repository(workspacePath(), testing::shopA());
  EXPECT_THROW(awaitResult(exportEncrypted(repository, QStringLiteral("eleven char"), scratchRoot())),
               ProtectedBackupException);
  EXPECT_THROW(awaitResult(exportEncrypted(repository, kPassphrase, temp_.filePath(QStringLiteral("absent")))),
               ProtectedBackupException);
  const QString linkedRoot = temp_.filePath(QStringLiteral("linked"));
  ASSERT_TRUE(QFile::link(scratchRoot(), linkedRoot));
  // The link leads to a usable folder and is refused all the same, so a scratch root has to be a
  // real directory. The check below looks in the folder behind it.
  EXPECT_THROW(awaitResult(exportEncrypted(repository, kPassphrase, linkedRoot)), ProtectedBackupException);
  EXPECT_TRUE(scratchEntries().isEmpty());
}

// A field of /proc/self/status in KiB, such as "VmHWM" (peak resident size).
std::int64_t statusKib(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The colon keeps a field from matching a longer name that starts the same way. stoll skips
    // the blanks before the number and stops at the unit: "VmRSS:  2048 kB" gives 2048. A field
    // that is not found gives -1.
    if (line.rfind(field + ":", 0) == 0) return std::stoll(line.substr(field.size() + 1));
  }
  return -1;
}

// Starts a new peak at the present resident size; false where that is not possible.
bool resetPeakResidentSize() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  // The write is buffered, so without the flush a refusal by the kernel would not show in good().
  // A file that could not be opened gives false as well.
  clear.flush();
  return clear.good();
}

// The digest of every padding row, in order.
QByteArray paddingDigest(const QString& database) {
  // Reads row by row, so two databases can be compared without holding their contents. The row
  // number goes into the hash with its blob, so blobs stored under other numbers change the
  // result.
  auto connection = sqlite::Connection::open(database, sqlite::Connection::kReadOnly);
  auto rows = connection.prepare("SELECT n, bytes FROM padding ORDER BY n");
  QCryptographicHash hash(QCryptographicHash::Sha256);
  while (rows.step()) {
    hash.addData(QByteArray::number(rows.columnInt64(0)));
    hash.addData(rows.columnBlob(1));
  }
  return hash.result();
}

// Backups are not held in memory: a workspace well past 64 MiB goes out and
// back through bounded chunks.
TEST_F(ProtectedBackupTest, AWorkspaceOverSixtyFourMebibytesRoundTripsInBoundedMemory) {
  {
    auto connection = sqlite::Connection::open(workspacePath());
    connection.exec("CREATE TABLE padding(n INTEGER PRIMARY KEY, bytes BLOB NOT NULL)");
    // 1150 blobs of 65536 bytes are 75366400 bytes, or 71.875 MiB. The seeded data and SQLite's
    // page overhead have to carry the file past the 72 MiB asserted below, so fewer rows would
    // fail there.
    connection.exec(
        "WITH RECURSIVE k(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM k WHERE n < 1150) "
        "INSERT INTO padding SELECT n, randomblob(65536) FROM k");
    // Moves rows that are still in the write-ahead log into the main file, whose size is measured
    // next. The scope then closes the connection before the export starts.
    connection.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  ASSERT_GT(QFileInfo(workspacePath()).size(), 72 * 1024 * 1024);

  // Done after the padding is written, so memory used in building the workspace does not count
  // towards the peak.
  const bool measured = resetPeakResidentSize();
  const std::int64_t before = statusKib("VmRSS");
  std::vector<std::int64_t> reported;
  {
    SqliteBusinessRepository repository(workspacePath(), testing::shopA());
    // Has to stay alive until the restore has read from its path, because the scratch folder goes
    // with it. The end of the scope releases it before scratchClears looks.
    const std::shared_ptr<ProtectedBackupFile> file =
        exportEncrypted(repository, kPassphrase, scratchRoot(), [&](std::int64_t done, std::int64_t total) {
          reported.push_back(done);
          EXPECT_GT(total, 72 * 1024 * 1024);
        }).result();
    EXPECT_GT(QFileInfo(file->path()).size(), 72 * 1024 * 1024);
    restoreEncrypted(file->path(), kPassphrase, destination(), scratchRoot()).waitForFinished();
  }
  // Read before the digests and the other checks, whose own memory use is not what is measured.
  const std::int64_t peak = statusKib("VmHWM");

  EXPECT_TRUE(scratchClears());
  // For a database of about 72 MiB, more than 70 reports mean steps of about 1 MiB on average, not
  // one jump at the end.
  ASSERT_GT(reported.size(), 70u);
  EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
  EXPECT_EQ(paddingDigest(destination()), paddingDigest(workspacePath()));
  EXPECT_EQ(Inspector(destination()).text("SELECT value FROM metadata WHERE key='shopId'"), QStringLiteral("shop-a"));
  if (measured) {
    // 32 MiB is less than half of the workspace, so holding a whole copy at any point of the
    // export or restore would exceed it. Skipped where the peak could not be reset, because it
    // might then date from earlier work.
    EXPECT_LT(peak - before, 32 * 1024) << "peak resident growth in KiB";
  }
}

TEST_F(ProtectedBackupTest, ProgressFollowsTheDecryption) {
  const QByteArray file = exportWorkspace();
  std::vector<std::pair<std::int64_t, std::int64_t>> reported;
  restoreEncrypted(picked(file), kPassphrase, destination(), scratchRoot(), [&](std::int64_t done, std::int64_t total) {
    reported.emplace_back(done, total);
  }).waitForFinished();
  ASSERT_FALSE(reported.empty());
  EXPECT_EQ(reported.front().first, 0);
  EXPECT_EQ(reported.back().first, reported.back().second);
  // The total is the ciphertext length, which in GCM equals the plaintext length: the file without
  // its 12 leading bytes, header and 16-byte tag. A 358-byte file with a 230-byte header would
  // give 100.
  EXPECT_EQ(reported.back().second, file.size() - 12 - qFromBigEndian<quint32>(file.constData() + 8) - 16);
}

TEST(DeletePlaintextScratchTest, RemovesTheTreeButNeverFollowsALink) {
  QTemporaryDir temp;
  const QString scratch = temp.filePath(QStringLiteral("carvelo-protected-x"));
  ASSERT_TRUE(QDir().mkpath(scratch + QStringLiteral("/nested")));
  // Opening for writing creates an empty file, and the temporary object closes it at the end of
  // the statement.
  QFile(scratch + QStringLiteral("/snapshot.sqlite")).open(QIODevice::WriteOnly);
  deletePlaintextScratch(scratch);
  EXPECT_FALSE(QFileInfo::exists(scratch));
  EXPECT_NO_THROW(deletePlaintextScratch(scratch));  // already gone

  const QString target = temp.filePath(QStringLiteral("elsewhere"));
  ASSERT_TRUE(QDir().mkpath(target));
  QFile(target + QStringLiteral("/keep")).open(QIODevice::WriteOnly);
  // The path is free again after the first half of the test, so the link can take the place of the
  // scratch folder.
  ASSERT_TRUE(QFile::link(target, scratch));
  deletePlaintextScratch(scratch);
  // isSymLink looks at the link itself, while exists would follow it to the target. The link has
  // to go and the file behind it has to stay.
  EXPECT_FALSE(QFileInfo(scratch).isSymLink());
  EXPECT_TRUE(QFileInfo::exists(target + QStringLiteral("/keep")));
}

}  // namespace protected_backup_test

}  // namespace carvelo
