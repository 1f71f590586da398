/*
 * Drives the recovery service from a sealed backup to a retained package and through retention,
 * against real files in a temporary directory. A preview turns a picked file into a database in a
 * staging directory of the recovery area. It then ends either by retain, which leaves a package
 * with a manifest, or by close, which leaves nothing. Results arrive through futures, and refusals
 * as BackupRecoveryException. The tests also hold the service to one operation at a time and check
 * that failed previews leave no staging.
 */
#include "data/local/backup_recovery.h"

#include "backup_recovery_test_support.h"
#include "core/async/futures.h"
#include "data/local/backup_recovery_protected_paths.h"
#include "data/local/local_database.h"
#include "data/local/protected_backup_format.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QTemporaryDir>

#include <future>
#include <vector>

namespace carvelo {
namespace backup_recovery_test {

using testing::readFile;
using testing::writeFile;

const QString kPassphrase = QStringLiteral("correct horse battery staple");

// A picked file held in memory; opening it may wait for the test's go.
class MemorySource : public BackupImportSource {
 public:
  MemorySource(QByteArray bytes, QString path, std::shared_future<void> gate = {})
      : bytes_(std::move(bytes)), path_(std::move(path)), gate_(std::move(gate)) {}
  std::unique_ptr<QIODevice> openRead() const override {
    // A default-constructed shared_future is not valid and waiting on it is undefined, so sources
    // without a gate skip the wait.
    if (gate_.valid()) gate_.wait();
    auto buffer = std::make_unique<QBuffer>();
    // QBuffer ignores setData once it is open, so the bytes go in first.
    buffer->setData(bytes_);
    buffer->open(QIODevice::ReadOnly);
    return buffer;
  }
  QString localPath() const override { return path_; }

 private:
  QByteArray bytes_;
  QString path_;
  std::shared_future<void> gate_;
};

class BackupRecoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.isValid());
    // Also creates operational.sqlite, the file workspace() names, so the service runs beside a
    // real workspace.
    database_ = testing::workspaceCopy(temp_.path());
  }

  QString workspace() const { return temp_.filePath(QStringLiteral("operational.sqlite")); }
  QString support() const { return temp_.filePath(QStringLiteral("support")); }
  QString area() const { return support() + QStringLiteral("/backup-recoveries-v1"); }
  QString pickedPath() const { return temp_.filePath(QStringLiteral("picked.carvelobackup")); }

  BackupRecoveryService service() const {
    // Each call makes an independent service over the same paths. The folder is captured by value,
    // so the callback does not refer back to the fixture.
    return BackupRecoveryService(workspace(), [support = support()] { return support; });
  }
  std::shared_ptr<BackupImportSource> source(const QByteArray& bytes) const {
    return std::make_shared<MemorySource>(bytes, pickedPath());
  }
  QStringList areaEntries(const char* prefix = "") const {
    // Hidden entries are listed as well, so dot-named leftovers would show. A missing area also
    // gives an empty list.
    return QDir(area()).entryList({QString::fromLatin1(prefix) + QLatin1Char('*')},
                                  QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  }
  // The backup of the pharmacy workspace, sealed once per test.
  QByteArray backup() {
    if (backup_.isEmpty()) backup_ = testing::sealedBackup(database_, testing::sealingKey(kPassphrase));
    return backup_;
  }

  QTemporaryDir temp_;
  QString database_;
  QByteArray backup_;
};

TEST_F(BackupRecoveryTest, PreviewThenRetainAnInspectionOnlyPackage) {
  BackupRecoveryService recovery = service();
  const RecoveryPreviewPtr preview = recovery.preview(source(backup()), kPassphrase).result();
  EXPECT_TRUE(recovery.protectedPaths().contains(pickedPath()));
  EXPECT_EQ(preview->summary().schemaVersion, LocalDatabase::kSchemaVersion);
  EXPECT_EQ(preview->summary().shopId, QStringLiteral("shop-a"));
  EXPECT_TRUE(preview->summary().deviceId.has_value());
  EXPECT_EQ(QFileInfo(preview->staging()).dir().path(), area());
  // Before retain there is no manifest; the database stands alone in staging.
  EXPECT_EQ(QDir(preview->staging()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("workspace.sqlite")});

  const RecoveredWorkspace recovered = recovery.retain(preview).result();
  EXPECT_TRUE(preview->closed());
  EXPECT_FALSE(QFileInfo::exists(preview->staging()));
  EXPECT_FALSE(recovery.busy());
  const QDir package = QFileInfo(recovered.path).dir();
  EXPECT_TRUE(package.dirName().startsWith(QLatin1String("recovery-")));
  EXPECT_EQ(package.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            (QStringList{QStringLiteral("recovery.json"), QStringLiteral("workspace.sqlite")}));
  const QByteArray manifest = readFile(package.filePath(QStringLiteral("recovery.json")));
  // The service sets the creation time, so the comparison stops just before its value.
  EXPECT_TRUE(manifest.startsWith("{\"format\":1,\"directory\":\"" + package.dirName().toUtf8() +
                                  "\",\"inspectionOnly\":true,\"sha256\":\"" +
                                  recovery_package::digest(recovered.path).toLatin1() + "\",\"createdUtc\":\""))
      << manifest.toStdString();
  EXPECT_TRUE(recovery_package::validatedTime(package.path(), RecoveryProtectedPaths(workspace())).has_value());
  // Checking the package left nothing beside it, so it stays valid.
  EXPECT_EQ(package.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 2);

  // A retained preview cannot be retained again; closing it does nothing.
  EXPECT_THROW(awaitResult(recovery.retain(preview)), BackupRecoveryException);
  EXPECT_NO_THROW(preview->close());
  EXPECT_EQ(areaEntries("recovery-").size(), 1);
  EXPECT_TRUE(QFileInfo::exists(workspace()));
}

TEST_F(BackupRecoveryTest, ClosedPreviewLeavesNothingAndCannotBeRetained) {
  BackupRecoveryService recovery = service();
  const RecoveryPreviewPtr preview = recovery.preview(source(backup()), kPassphrase).result();
  preview->close();
  EXPECT_TRUE(preview->closed());
  EXPECT_TRUE(areaEntries().isEmpty());
  EXPECT_NO_THROW(preview->close());
  EXPECT_THROW(awaitResult(recovery.retain(preview)), BackupRecoveryException);
  EXPECT_TRUE(areaEntries().isEmpty());

  // Only the service that made a preview may retain it.
  const RecoveryPreviewPtr open = recovery.preview(source(backup()), kPassphrase).result();
  // service() makes a second instance over the same workspace and area. Its refusal leaves the
  // preview open, so the test has to close it.
  EXPECT_THROW(awaitResult(service().retain(open)), BackupRecoveryException);
  EXPECT_FALSE(open->closed());
  open->close();
}

TEST_F(BackupRecoveryTest, FailedPreviewsLeaveNoStaging) {
  const SecretBuffer key = testing::sealingKey(kPassphrase);
  const QString noDevice = temp_.filePath(QStringLiteral("no-device.sqlite"));
  ASSERT_TRUE(QFile::copy(database_, noDevice));
  {
    auto connection = sqlite::Connection::open(noDevice);
    // With foreign keys on, SQLite deletes a table's rows before dropping it and can fail on
    // references. user_version survives the drop, so the sealed header still carries the
    // workspace's schema number.
    connection.exec("PRAGMA foreign_keys=OFF; DROP TABLE device;");
  }
  struct Case {
    const char* what;
    QByteArray bytes;
    QString passphrase;
  };
  // The wrong passphrase differs from the right one by a single added letter, and the last case
  // adds one byte to an otherwise good backup.
  const std::vector<Case> cases = {
      {"wrong passphrase", testing::sealedBackup(database_, key), QStringLiteral("correct horse battery stapler")},
      {"not a workspace", testing::sealedBackup(noDevice, key), kPassphrase},
      {"27 bytes", QByteArray(27, '\0'), kPassphrase},
      {"a byte after the tag", testing::sealedBackup(database_, key) + QByteArray(1, '\0'), kPassphrase},
  };
  BackupRecoveryService recovery = service();
  for (const Case& c : cases) {
    EXPECT_THROW(awaitResult(recovery.preview(source(c.bytes), c.passphrase)), BackupRecoveryException) << c.what;
    EXPECT_TRUE(areaEntries().isEmpty()) << c.what;
    // A failed preview must free the service, or the next case would be refused for being busy and
    // not for its own bytes.
    EXPECT_FALSE(recovery.busy());
  }
}

TEST_F(BackupRecoveryTest, PassphraseOfTheWrongLengthIsRefusedBeforeTheFileCounts) {
  BackupRecoveryService recovery = service();
  // Both lengths are refused, while the 28 characters of kPassphrase are accepted.
  for (const int length : {11, 1025}) {
    EXPECT_THROW(awaitResult(recovery.preview(source(backup()), QString(length, QLatin1Char('p')))),
                 BackupRecoveryException);
  }
  // A refused passphrase must not add the picked file to the protected paths, whereas a successful
  // preview does add it.
  EXPECT_FALSE(recovery.protectedPaths().contains(pickedPath()));
  EXPECT_THROW(awaitResult(recovery.preview(nullptr, kPassphrase)), BackupRecoveryException);
}

TEST_F(BackupRecoveryTest, OneExclusiveOperationAtATime) {
  BackupRecoveryService recovery = service();
  std::promise<void> go;
  const auto gated = std::make_shared<MemorySource>(QByteArray(27, '\0'), pickedPath(), go.get_future().share());
  // openRead blocks on the gate until set_value, so preview has to return while the reading still
  // waits; otherwise the test would hang here.
  QFuture<RecoveryPreviewPtr> running = recovery.preview(gated, kPassphrase);
  EXPECT_TRUE(recovery.busy());

  EXPECT_THROW(awaitResult(recovery.preview(source(backup()), kPassphrase)), BackupRecoveryException);
  EXPECT_THROW(awaitResult(recovery.applyRetention(3)), BackupRecoveryException);
  // Retention without a limit deletes nothing on an idle service, yet it too is refused while
  // another operation runs.
  EXPECT_THROW(awaitResult(recovery.applyRetention(std::nullopt)), BackupRecoveryException);
  EXPECT_THROW(awaitResult(recovery.retain(nullptr)), BackupRecoveryException);
  // The refused calls must neither end the running preview nor clear the busy state.
  EXPECT_TRUE(recovery.busy());
  EXPECT_FALSE(running.isFinished());

  go.set_value();
  EXPECT_THROW(awaitResult(running), BackupRecoveryException);  // its own outcome: 27 bytes
  EXPECT_FALSE(recovery.busy());
  EXPECT_EQ(recovery.applyRetention(std::nullopt).result(), 0);
}

TEST_F(BackupRecoveryTest, RetentionKeepsTheNewestValidatedPackagesOnly) {
  ASSERT_TRUE(QDir().mkpath(area()));
  std::vector<QString> valid;
  for (int day = 1; day <= 5; ++day) {
    // Day 1 makes recovery-5 and day 5 makes recovery-1, so name order runs against time order and
    // sorting by name would remove the wrong packages.
    valid.push_back(testing::makePackage(area(), QStringLiteral("recovery-%1").arg(6 - day),
                                         DateTime::utc(2026, 11, day), database_));
  }
  const QString oldestInvalid =
      testing::makePackage(area(), QStringLiteral("recovery-extra"), DateTime::utc(2020, 1, 1), database_);
  // A third file makes the package invalid. Dated 2020, it would be the first to go if invalid
  // packages counted.
  writeFile(oldestInvalid + QStringLiteral("/notes.txt"), "x");
  const QString foreignManifest =
      testing::makePackage(area(), QStringLiteral("recovery-foreign"), DateTime::utc(2020, 1, 1), database_);
  // Now the manifest names recovery-5 while the directory is recovery-foreign, so it does not
  // validate.
  writeFile(foreignManifest + QStringLiteral("/recovery.json"), readFile(valid[0] + QStringLiteral("/recovery.json")));
  const QString notAPackage = area() + QStringLiteral("/kept-by-user");
  ASSERT_TRUE(QDir().mkpath(notAPackage));

  BackupRecoveryService recovery = service();
  EXPECT_EQ(recovery.applyRetention(std::nullopt).result(), 0);
  EXPECT_THROW(awaitResult(recovery.applyRetention(0)), BackupRecoveryException);
  EXPECT_THROW(awaitResult(recovery.applyRetention(101)), BackupRecoveryException);
  // Five valid packages, two invalid ones and the plain directory make 8 entries, so nothing has
  // been deleted so far.
  EXPECT_EQ(areaEntries().size(), 8);

  // Five validated packages minus three kept gives two deletions, those of 1 and 2 November. The
  // second run below finds three and deletes none.
  EXPECT_EQ(recovery.applyRetention(3).result(), 2);
  EXPECT_FALSE(QFileInfo::exists(valid[0]));
  EXPECT_FALSE(QFileInfo::exists(valid[1]));
  for (const QString& kept : {valid[2], valid[3], valid[4], oldestInvalid, foreignManifest, notAPackage}) {
    EXPECT_TRUE(QFileInfo::exists(kept)) << kept.toStdString();
  }
  EXPECT_EQ(recovery.applyRetention(3).result(), 0);
}

TEST_F(BackupRecoveryTest, RetentionNeverDeletesAPackageHoldingAProtectedPath) {
  ASSERT_TRUE(QDir().mkpath(area()));
  const QString holder =
      testing::makePackage(area(), QStringLiteral("recovery-old"), DateTime::utc(2026, 1, 1), database_);
  testing::makePackage(area(), QStringLiteral("recovery-new"), DateTime::utc(2026, 2, 1), database_);
  // The service's own workspace lies inside the older package. A limit of 1 would remove that
  // package, but protection wins and the count is 0.
  BackupRecoveryService recovery(holder + QStringLiteral("/workspace.sqlite"),
                                 [support = support()] { return support; });
  EXPECT_EQ(recovery.applyRetention(1).result(), 0);
  EXPECT_TRUE(QFileInfo::exists(holder));
}

TEST_F(BackupRecoveryTest, RecoveryAreaMustBeARealDirectory) {
  ASSERT_TRUE(QDir().mkpath(support()));
  writeFile(area(), "not a directory");
  EXPECT_THROW(awaitResult(service().applyRetention(1)), BackupRecoveryException);
  ASSERT_TRUE(QFile::remove(area()));

  const QString elsewhere = temp_.filePath(QStringLiteral("elsewhere"));
  ASSERT_TRUE(QDir().mkpath(elsewhere));
  // The link leads to a real directory and is still refused. QFile::remove below takes away the
  // link, not its target.
  ASSERT_TRUE(QFile::link(elsewhere, area()));
  EXPECT_THROW(awaitResult(service().applyRetention(1)), BackupRecoveryException);
  ASSERT_TRUE(QFile::remove(area()));

  // With nothing in the way, retention creates the missing area and has nothing to delete.
  EXPECT_EQ(service().applyRetention(1).result(), 0);
  EXPECT_TRUE(QFileInfo(area()).isDir());
}

}  // namespace backup_recovery_test
}  // namespace carvelo
