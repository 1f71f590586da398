/*
 * Drives a backup panel built over a SQLite repository in a temporary directory, with fakes in
 * place of the save and open dialogs, and reads the outcome back from its widgets. The fixture
 * builds a new panel for each test and keeps shared handles on the fakes, so a test can see what
 * the panel asked of them. The tests look at the idle state and at two attempts that end early, a
 * passphrase mismatch and a cancelled open dialog, both of which must leave a message and empty
 * passphrase fields.
 */
#include "features/settings/protected_backup_panel.h"

#include "data/local/sqlite_business_repository.h"
#include "data/local/sqlite_workspace_backups.h"
#include "features/settings/settings_test_support.h"
#include "ui/app/widget_test_support.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>

namespace carvelo {
namespace protected_backup_panel_test {

class ProtectedBackupPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensureWidgetApplication();
    ASSERT_TRUE(temp_.isValid());
    auto repository = std::make_shared<SqliteBusinessRepository>(
        temp_.filePath(QStringLiteral("w.sqlite")), LocalWorkspace{QStringLiteral("shop-a"), QStringLiteral("a")});
    // Captured by value below, since the panel may call back long after SetUp has returned.
    const QString support = temp_.filePath(QStringLiteral("support"));
    panel_ = std::make_unique<ProtectedBackupPanel>(
        ProtectedBackupServices{std::make_shared<SqliteWorkspaceBackups>(repository), exporter_, picker_,
                                [support] { return support; }, [] { return std::int64_t{1}; }});
  }

  // Members are destroyed in reverse order, so the panel goes before the directory that holds its
  // database.
  QTemporaryDir temp_;
  std::shared_ptr<testing::FakeExporter> exporter_ = std::make_shared<testing::FakeExporter>();
  std::shared_ptr<testing::FakeBackupPicker> picker_ = std::make_shared<testing::FakeBackupPicker>();
  std::unique_ptr<ProtectedBackupPanel> panel_;
};

TEST_F(ProtectedBackupPanelTest, IdlePanelHidesPreviewAndMessage) {
  for (QLineEdit* field :
       {panel_->backupPassphraseField(), panel_->confirmationField(), panel_->originalPassphraseField()}) {
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    EXPECT_EQ(field->maxLength(), 1024);
    EXPECT_TRUE(field->isEnabled());
  }
  EXPECT_EQ(panel_->exportButton()->text(), QStringLiteral("Export encrypted backup"));
  // isHidden() reads the widget's own flag. isVisible() would prove nothing here, because the
  // panel is not shown and its children would report false anyway.
  EXPECT_TRUE(panel_->previewBox()->isHidden());
  EXPECT_TRUE(panel_->retainedBox()->isHidden());
  EXPECT_TRUE(panel_->messageLabel()->isHidden());
  EXPECT_TRUE(panel_->progressBar()->isHidden());
  EXPECT_EQ(panel_->retentionChooser()->currentText(), QStringLiteral("Keep all (default)"));
  // The desktop's panel speaks of no other platform.
  for (const QLabel* label : panel_->findChildren<QLabel*>()) {
    EXPECT_FALSE(label->text().contains(QStringLiteral("Android"))) << label->text().toStdString();
  }
}

TEST_F(ProtectedBackupPanelTest, TypedMismatchShowsTheMessageAndEmptiesTheFields) {
  panel_->backupPassphraseField()->setText(QStringLiteral("first passphrase"));
  panel_->confirmationField()->setText(QStringLiteral("other passphrase"));
  panel_->exportButton()->click();
  EXPECT_FALSE(panel_->messageLabel()->isHidden());
  // Read straight after click() with no event processing between, so the mismatch has to be
  // reported within the click itself.
  EXPECT_EQ(panel_->messageLabel()->text(), backup_messages::passphraseMismatch);
  EXPECT_TRUE(panel_->backupPassphraseField()->text().isEmpty());
  EXPECT_TRUE(panel_->confirmationField()->text().isEmpty());
}

TEST_F(ProtectedBackupPanelTest, CancelledOpenDialogSaysSoAndClearsTheField) {
  panel_->originalPassphraseField()->setText(QStringLiteral("original passphrase"));
  // The fake picker has no path set and returns null, which the panel must take as a cancelled
  // dialog.
  panel_->inspectButton()->click();
  EXPECT_EQ(panel_->messageLabel()->text(), backup_messages::importCancelled);
  EXPECT_TRUE(panel_->originalPassphraseField()->text().isEmpty());
  EXPECT_TRUE(panel_->inspectButton()->isEnabled());
  EXPECT_EQ(picker_->picks, 1);
}

}  // namespace protected_backup_panel_test
}  // namespace carvelo
