/*
 * Runs the backup controller against SQLite workspaces, with fakes only for the save and open
 * dialogs and a fixed clock. An export goes from the two passphrase fields through encryption to
 * the exporter; an inspection goes from the picked file to a preview, which is then retained as a
 * recovery package or discarded. Both run in the background, so the helpers set the fields, start
 * the work and wait until the controller is idle. One encrypted backup is made for the whole
 * suite, while each test gets its own workspace.
 */
#include "features/settings/protected_backup_controller.h"

#include "data/local/backup_recovery_test_support.h"
#include "data/local/protected_backup.h"
#include "data/local/sqlite_business_repository.h"
#include "data/local/sqlite_workspace_backups.h"
#include "features/settings/settings_test_support.h"
#include "ui/app/widget_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace carvelo {
namespace protected_backup_controller_test {

namespace messages = backup_messages;

// Its 28 characters lie between the lengths the tests expect to be refused, 11 and 1025.
const QString kPassphrase = QStringLiteral("correct horse battery staple");
// The clock is fixed because its value becomes part of the exported file's name.
constexpr std::int64_t kNow = 1765700000123;

class ProtectedBackupControllerTest : public ::testing::Test {
 protected:
  // One real backup for the whole suite: each key derivation is slow.
  static void SetUpTestSuite() {
    // Held by pointer so that the directory is removed when the suite ends and not during static
    // destruction.
    backupDir_ = new QTemporaryDir;
    const QString workspace = backupDir_->filePath(QStringLiteral("source.sqlite"));
    testing::seedPharmacy(workspace);
    QDir().mkpath(backupDir_->filePath(QStringLiteral("scratch")));
    SqliteBusinessRepository source(workspace, testing::shopA());
    // result() blocks until the export is done, so this needs no event loop.
    const std::shared_ptr<ProtectedBackupFile> file =
        exportEncrypted(source, kPassphrase, backupDir_->filePath(QStringLiteral("scratch"))).result();
    // The handle from the export ends with this function, so the backup is copied to a path of its
    // own that lasts for the suite.
    QFile::copy(file->path(), backupFile());
  }
  static void TearDownTestSuite() {
    delete backupDir_;
    backupDir_ = nullptr;
  }
  static QString backupFile() { return backupDir_->filePath(QStringLiteral("backup.carvelobackup")); }

  void SetUp() override {
    testing::ensureWidgetApplication();
    ASSERT_TRUE(temp_.isValid());
    // Resolves symbolic links, as in the temporary path on macOS, so that paths built here agree
    // with canonical ones. It gives an empty string for a missing path, hence the validity check
    // before it.
    root_ = QFileInfo(temp_.path()).canonicalFilePath();
    // The order matters: the database is seeded before the repository opens it, and services()
    // needs the repository to build the controller.
    testing::seedPharmacy(workspace());
    repository_ = std::make_shared<SqliteBusinessRepository>(workspace(), testing::shopA());
    controller_ = std::make_unique<ProtectedBackupController>(services());
  }

  ProtectedBackupServices services() {
    // A local copy for the lambda, which then doesn't depend on the fixture.
    const QString support = this->support();
    return ProtectedBackupServices{backups(), exporter_, picker_, [support] { return support; }, [] { return kNow; }};
  }
  std::shared_ptr<WorkspaceBackups> backups() const { return std::make_shared<SqliteWorkspaceBackups>(repository_); }
  QString workspace() const { return root_ + QStringLiteral("/operational.sqlite"); }
  QString support() const { return root_ + QStringLiteral("/support"); }
  // Has to match the directory in which the controller keeps its recovery packages, or packages()
  // would count nothing.
  QString area() const { return support() + QStringLiteral("/backup-recoveries-v1"); }
  QStringList packages() const {
    return QDir(area()).entryList({QStringLiteral("recovery-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
  }

  void waitIdle() {
    // qWaitFor() keeps processing events while it waits, so results from background work can be
    // delivered. The limit of 60 seconds leaves room for slow key derivation. A timeout leaves
    // only this helper; the calling test goes on with its own checks.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller_->isBusy(); }, 60000));
  }

  // Both fields are set on each call because an export attempt empties them.
  void exportWith(const QString& passphrase, const QString& confirmation) {
    controller_->setBackupPassphrase(passphrase);
    controller_->setConfirmation(confirmation);
    controller_->exportBackup();
    waitIdle();
  }

  // Uses the suite's backup unless told otherwise; std::nullopt makes the picker act as if the
  // user had cancelled.
  void inspect(const QString& passphrase, std::optional<QString> file = backupFile()) {
    picker_->path = std::move(file);
    controller_->setOriginalPassphrase(passphrase);
    controller_->inspectBackup();
    waitIdle();
  }

  static inline QTemporaryDir* backupDir_ = nullptr;
  // Declared before the repository and the controller, so both are destroyed, and their files
  // closed, before the directory is removed.
  QTemporaryDir temp_;
  QString root_;
  std::shared_ptr<SqliteBusinessRepository> repository_;
  std::shared_ptr<testing::FakeExporter> exporter_ = std::make_shared<testing::FakeExporter>();
  std::shared_ptr<testing::FakeBackupPicker> picker_ = std::make_shared<testing::FakeBackupPicker>();
  std::unique_ptr<ProtectedBackupController> controller_;
};

// The rows are too short (11), unequal and too long (1025). They share one message, and the fields
// are emptied on refusal as well, so no passphrase stays in them.
TEST_F(ProtectedBackupControllerTest, RefusedBackupPassphrasesEmptyBothFields) {
  const struct {
    QString passphrase, confirmation;
  } cases[] = {
      {QString(11, QLatin1Char('a')), QString(11, QLatin1Char('a'))},
      {QStringLiteral("long enough one"), QStringLiteral("long enough two")},
      {QString(1025, QLatin1Char('a')), QString(1025, QLatin1Char('a'))},
  };
  for (const auto& row : cases) {
    exportWith(row.passphrase, row.confirmation);
    EXPECT_EQ(controller_->message(), messages::passphraseMismatch);
    EXPECT_TRUE(controller_->backupPassphrase().isEmpty());
    EXPECT_TRUE(controller_->confirmation().isEmpty());
  }
  // The refusal comes before any save dialog would have opened.
  EXPECT_EQ(exporter_->saves, 0);
}

TEST_F(ProtectedBackupControllerTest, ExportOutcomes) {
  // The first flag is the user's answer in the save dialog, the second makes the exporter fail.
  // The last row has both set, so an agreed destination must still end in the failure message.
  const struct {
    bool answer, fail;
    QString message;
  } cases[] = {
      {true, false, messages::saved},
      {false, false, messages::exportCancelled},
      {true, true, messages::exportFailed},
  };
  for (const auto& row : cases) {
    exporter_->answer = row.answer;
    exporter_->fail = row.fail;
    exportWith(kPassphrase, kPassphrase);
    EXPECT_EQ(controller_->message(), row.message);
    EXPECT_FALSE(controller_->isBusy());
  }
  EXPECT_EQ(exporter_->name, QStringLiteral("carvelo-1765700000123.carvelobackup"));
  EXPECT_EQ(exporter_->extension, QStringLiteral("carvelobackup"));
  EXPECT_TRUE(exporter_->bytes.startsWith("CARVBKP1"));
  EXPECT_TRUE(controller_->backupPassphrase().isEmpty());
  // No plaintext scratch copy stays behind.
  EXPECT_TRUE(QDir(support()).entryList({QStringLiteral("carvelo-protected-*")}, QDir::AllEntries).isEmpty());
}

TEST_F(ProtectedBackupControllerTest, ExportAndPreviewShowTheirProgress) {
  std::vector<int> shown;
  QObject::connect(controller_.get(), &ProtectedBackupController::changed, [&] {
    // Notifications without progress are skipped, so the list holds only values shown while work
    // was running.
    if (const std::optional<int> progress = controller_->progress()) shown.push_back(*progress);
  });
  exportWith(kPassphrase, kPassphrase);
  EXPECT_EQ(controller_->message(), messages::saved);
  ASSERT_FALSE(shown.empty());
  // Repeated values are allowed; a step backwards is not.
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
  EXPECT_EQ(shown.back(), 100);
  EXPECT_FALSE(controller_->progress().has_value());

  // Without this the preview's first values would follow the export's final 100, and the order
  // check below would fail.
  shown.clear();
  inspect(kPassphrase);
  ASSERT_NE(controller_->preview(), nullptr);
  ASSERT_FALSE(shown.empty());
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
  EXPECT_EQ(shown.back(), 100);
  EXPECT_FALSE(controller_->progress().has_value());
}

// Wiping reaches a passphrase only when no other string shares its storage.
TEST_F(ProtectedBackupControllerTest, PassphrasesAreKeptInStorageOfTheirOwn) {
  const QString typed = kPassphrase + QStringLiteral("!");
  controller_->setBackupPassphrase(typed);
  controller_->setConfirmation(typed);
  controller_->setOriginalPassphrase(typed);
  // Takes the addresses of the controller's own strings. Copying them into a list would share
  // their storage and spoil the check.
  for (const QString* kept :
       {&controller_->backupPassphrase(), &controller_->confirmation(), &controller_->originalPassphrase()}) {
    EXPECT_EQ(*kept, typed);
    // A plain QString assignment shares the buffer with its source, and writing to one of them
    // would then detach and leave the other copy untouched. The setters must therefore make a deep
    // copy.
    EXPECT_FALSE(kept->isSharedWith(typed));
  }
  exportWith(typed, typed);
  EXPECT_TRUE(controller_->backupPassphrase().isEmpty());
  EXPECT_TRUE(controller_->confirmation().isEmpty());
}

TEST_F(ProtectedBackupControllerTest, ExportFailsWhenTheSupportDirectoryCannotBeMade) {
  // An ordinary file stands where a parent directory would be needed, so creating the support
  // directory fails whatever the user's permissions are.
  testing::writeFile(root_ + QStringLiteral("/blocker"), "x");
  const QString blocked = root_ + QStringLiteral("/blocker/support");
  controller_ = std::make_unique<ProtectedBackupController>(
      ProtectedBackupServices{backups(), exporter_, picker_, [blocked] { return blocked; }, [] { return kNow; }});
  exportWith(kPassphrase, kPassphrase);
  EXPECT_EQ(controller_->message(), messages::exportFailed);
  EXPECT_EQ(exporter_->saves, 0);
}

// Covers both ends, 1025 and 11 characters. The length is checked before a file is asked for, so
// the picker is not opened at all.
TEST_F(ProtectedBackupControllerTest, OriginalPassphraseOutsideTheLimitsIsRefusedAndCleared) {
  for (const QString& passphrase : {QString(1025, QLatin1Char('p')), QString(11, QLatin1Char('p'))}) {
    inspect(passphrase);
    EXPECT_EQ(controller_->message(), messages::originalPassphrase);
    EXPECT_TRUE(controller_->originalPassphrase().isEmpty());
  }
  EXPECT_EQ(picker_->picks, 0);
}

TEST_F(ProtectedBackupControllerTest, PreviewThenCancelledImportClosesTheOldPreview) {
  inspect(kPassphrase);
  ASSERT_NE(controller_->preview(), nullptr) << controller_->message().value_or(QString()).toStdString();
  EXPECT_FALSE(controller_->message().has_value());
  EXPECT_EQ(picker_->closes, 1);
  // This extra reference keeps the object alive after the controller drops it, so that its closed
  // state and staging path can still be examined.
  const RecoveryPreviewPtr first = controller_->preview();
  EXPECT_EQ(first->summary().shopId, QStringLiteral("shop-a"));

  // Cancelling still ends the earlier preview: it is closed and its staging copy is gone from
  // disk.
  inspect(kPassphrase, std::nullopt);
  EXPECT_EQ(controller_->message(), messages::importCancelled);
  EXPECT_EQ(controller_->preview(), nullptr);
  EXPECT_TRUE(first->closed());
  EXPECT_FALSE(QFileInfo::exists(first->staging()));
}

TEST_F(ProtectedBackupControllerTest, WrongPassphraseGivesTheRecoveryMessageAndNoPreview) {
  // Long enough to pass the length check, so the failure comes from opening the backup. The picked
  // file must be closed on this path too.
  inspect(QStringLiteral("wrong passphrase here"));
  EXPECT_EQ(controller_->message(), messages::recoveryFailed);
  EXPECT_EQ(controller_->preview(), nullptr);
  EXPECT_EQ(picker_->closes, 1);
}

TEST_F(ProtectedBackupControllerTest, RetainKeepsAllThenKeepLatestThreeDeletesTheOldest) {
  ASSERT_TRUE(QDir().mkpath(area()));
  ASSERT_TRUE(QDir().mkpath(root_ + QStringLiteral("/seed")));
  // Both older packages are made from this copy; only their names and dates differ.
  const QString database = testing::workspaceCopy(root_ + QStringLiteral("/seed"));
  const QString oldest =
      testing::makePackage(area(), QStringLiteral("recovery-old1"), DateTime::utc(2020, 1, 1), database);
  testing::makePackage(area(), QStringLiteral("recovery-old2"), DateTime::utc(2020, 2, 1), database);

  inspect(kPassphrase);
  ASSERT_NE(controller_->preview(), nullptr);
  controller_->retainRecovery();
  waitIdle();
  EXPECT_EQ(controller_->message(), messages::retained);
  EXPECT_EQ(controller_->preview(), nullptr);
  ASSERT_TRUE(controller_->retainedWorkspace().has_value());
  EXPECT_TRUE(QFileInfo::exists(controller_->retainedWorkspace()->path));
  // With no retention set, nothing is deleted: the two packages from 2020 plus the new one make
  // three.
  EXPECT_EQ(packages().size(), 3);

  inspect(kPassphrase);
  // A new inspection clears the workspace reported by the previous retain.
  EXPECT_FALSE(controller_->retainedWorkspace().has_value());
  // The second retain brings the count to four, so keeping three removes one: the package dated 1
  // January 2020.
  controller_->setRetention(3);
  controller_->retainRecovery();
  waitIdle();
  EXPECT_EQ(controller_->message(), messages::retained);
  EXPECT_EQ(packages().size(), 3);
  EXPECT_FALSE(QFileInfo::exists(oldest));
  // Cleaning up old packages must touch neither the live workspace nor the backup file that was
  // inspected.
  EXPECT_TRUE(QFileInfo::exists(workspace()));
  EXPECT_TRUE(QFileInfo::exists(backupFile()));
}

TEST_F(ProtectedBackupControllerTest, DiscardKeepsTheMessageAndLeavingClosesAPreview) {
  inspect(kPassphrase);
  RecoveryPreviewPtr preview = controller_->preview();
  ASSERT_NE(preview, nullptr);
  controller_->setRetention(5);
  // Discarding is done when the call returns, with no waitIdle(): the staging copy is already
  // gone, and no message appears.
  controller_->discardPreview();
  EXPECT_EQ(controller_->preview(), nullptr);
  EXPECT_FALSE(controller_->message().has_value());
  EXPECT_FALSE(QFileInfo::exists(preview->staging()));

  inspect(kPassphrase);
  preview = controller_->preview();
  ASSERT_NE(preview, nullptr);
  // Destroying the controller must close its preview even though the test still holds a reference
  // to it.
  controller_.reset();
  EXPECT_TRUE(preview->closed());
}

// Covers the summary of a backup with gaps: an unset device reads "not recorded" and an empty set
// of counts is written as {}. States appear in the order given, not sorted, so "blocked" precedes
// "accepted".
TEST(ProtectedBackupTextTest, SummaryLines) {
  RecoverySummary summary;
  summary.schemaVersion = 9;
  summary.shopId = QStringLiteral("shop-a");
  summary.outboxCounts = {{QStringLiteral("blocked"), 2}, {QStringLiteral("accepted"), 1}};
  EXPECT_EQ(recoverySummaryLines(summary),
            (QStringList{QStringLiteral("Source shop: shop-a"), QStringLiteral("Source device: not recorded"),
                         QStringLiteral("Schema: 9 (not migrated)"),
                         QStringLiteral("Unsynced local operations: ") + QString::number(summary.unsynced()),
                         QStringLiteral("Pending transactions by state: {blocked: 2, accepted: 1}"),
                         QStringLiteral("Wire parts by state (not additional operations): {}")}));
  EXPECT_EQ(backupFileName(42), QStringLiteral("carvelo-42.carvelobackup"));
}

}  // namespace protected_backup_controller_test
}  // namespace carvelo
