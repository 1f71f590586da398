/*
 * Runs the settings screen over different repositories and environments and checks what it shows
 * in demo, local and sync mode. A test calls open() to build a scope and a screen on top of it,
 * usually waits for the dashboard to load, then acts through the screen's buttons and reads its
 * labels. The reset question is answered by the fixture instead of a dialog, so a test sets the
 * answer before it clicks. Failure cases use a store that throws, a cut-off demo file and a
 * database in a folder that was not created.
 */
#include "features/settings/settings_screen.h"

#include "data/json_file_demo_store.h"
#include "data/local/local_database.h"
#include "data/local/sqlite_business_repository.h"
#include "data/local/workspace_test_support.h"
#include "features/access/fake_workspace_access_session.h"
#include "features/ledger/ledger_test_support.h"
#include "features/settings/clinic_preferences_controller.h"
#include "features/settings/protected_backup_panel.h"
#include "features/settings/settings_test_support.h"
#include "features/settings/sync_privacy_panel.h"
#include "ui/design_system/status_badge.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

namespace carvelo {
namespace settings_screen_test {

using testing::waitUntil;

// Compares the whole text, not a part of it. The hidden check uses the label's own flag, so it
// also works on a screen that was never shown.
bool showsText(const QWidget& root, const QString& text) {
  for (const QLabel* label : root.findChildren<QLabel*>()) {
    if (label->text() == text && !label->isHidden()) return true;
  }
  return false;
}

// A store whose saves fail once armed.
class FlakyStore : public DemoStore {
 public:
  SnapshotPtr load() override { return nullptr; }
  // Throws only after failSaves is set, so a test can open and load normally first. The text given
  // here ends up in the screen's reset error.
  void save(const DashboardSnapshot&) override {
    if (failSaves) throw StateError(QStringLiteral("Storage is unavailable."));
  }
  bool failSaves = false;
};

class SettingsScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensureWidgetApplication();
    ASSERT_TRUE(temp_.isValid());
  }

  // May be called several times in one test. Each call replaces both scope and screen, so pointers
  // to widgets taken earlier are no longer valid. The temporary directory and the question counter
  // carry over.
  void open(std::shared_ptr<DemoRepository> repository, ApplicationEnvironment environment = ApplicationEnvironment(),
            std::shared_ptr<WorkspaceAccessSession> session = nullptr) {
    screen_.reset();  // it watches the scope: it goes first
    scope_ = std::make_unique<AppScope>(AppScopeOverrides{
        .environment = environment, .repository = repository, .authenticatedWorkspaceSession = session});
    SettingsScreenServices services;
    services.exporter = std::make_shared<testing::FakeExporter>();
    services.backupPicker = std::make_shared<testing::FakeBackupPicker>();
    // Answers at once, within the call. onQuestion runs before the return, which is the moment
    // when the question counts as open. An empty answer means that the question was dismissed.
    services.confirmReset = [this]() -> std::optional<bool> {
      ++questions;
      if (onQuestion) onQuestion();
      return answer;
    };
    const QString support = temp_.filePath(QStringLiteral("support"));
    services.supportDirectory = [support] { return support; };
    screen_ = std::make_unique<DemoSettingsScreen>(*scope_, services);
  }

  // Needs open() first. It also returns when the load ended in an error, which the failure tests
  // rely on; the events settled afterwards let the widgets catch up with the new state.
  void waitForDashboard() {
    waitUntil([&] { return !scope_->dashboardProvider().current().loading; });
    testing::settleEvents();
  }

  QTemporaryDir temp_;
  // Declared before the screen so that teardown destroys the screen first, the same order that
  // open() keeps.
  std::unique_ptr<AppScope> scope_;
  std::unique_ptr<DemoSettingsScreen> screen_;
  std::optional<bool> answer;
  std::function<void()> onQuestion;
  int questions = 0;
};

// The storage line depends on the repository behind the screen: a session with a file store, a
// session without one, and a repository that is no demo session at all.
TEST_F(SettingsScreenTest, DemoStorageLinePerRepository) {
  const QString prefix = QStringLiteral("Storage: ");
  open(std::make_shared<BusinessSessionRepository>(
      std::make_shared<FakeDemoRepository>(),
      std::make_shared<JsonFileDemoStore>(temp_.filePath(QStringLiteral("demo-v1.json")))));
  EXPECT_EQ(screen_->pageId(), QStringLiteral("demo-settings"));
  EXPECT_EQ(screen_->storageLabel()->text(),
            prefix + QStringLiteral("Local persistent demo store \u00b7 changes are saved on this device"));
  // Read before any waiting, so the load is still pending and the placeholder has to be there.
  // After the wait the same label carries the date.
  EXPECT_EQ(screen_->referenceDateLabel()->text(), QStringLiteral("Loading demo reference date\u2026"));
  waitForDashboard();
  EXPECT_EQ(screen_->referenceDateLabel()->text(),
            QStringLiteral("Demo reference date: 10 Nov 2026 (fixed demo date, not today)"));
  ASSERT_NE(screen_->preferencesForm(), nullptr);
  // The suffix tells whether a reset has taken place: false on a newly opened screen, true after a
  // confirmed reset.
  EXPECT_EQ(screen_->preferencesForm()->objectName(), QStringLiteral("clinic-preferences-false"));

  open(testing::demoSession());
  EXPECT_EQ(screen_->storageLabel()->text(),
            prefix + QStringLiteral("In-memory \u00b7 changes last for this session only"));

  // This repository offers no reset, so the button is absent altogether, not merely disabled, and
  // a sentence takes its place.
  open(std::make_shared<testing::RecordingLedgerRepository>());
  EXPECT_EQ(screen_->storageLabel()->text(), prefix + QStringLiteral("Storage mode not exposed by this repository"));
  EXPECT_EQ(screen_->resetButton(), nullptr);
  EXPECT_TRUE(showsText(*screen_, QStringLiteral("Read-only repository \u00b7 demo reset is not available.")));
}

TEST_F(SettingsScreenTest, CancelledOrDismissedResetChangesNothing) {
  // The first round answers no, the second gives no answer, as when the dialog is closed. Both
  // must leave the screen as it was.
  for (const std::optional<bool> reply : {std::optional<bool>(false), std::optional<bool>()}) {
    open(testing::demoSession());
    waitForDashboard();
    answer = reply;
    QPushButton* reset = screen_->resetButton();
    ASSERT_TRUE(reset->isEnabled());
    // A second press while the question is open is ignored.
    onQuestion = [&] {
      EXPECT_FALSE(reset->isEnabled());
      // Calls the controller directly, because the disabled button would swallow a click. If the
      // nested call asked again, the counter would go past before + 1.
      screen_->resetController()->reset();
    };
    // The counter is a fixture member and open() does not clear it: before is 0 in the first round
    // and 1 in the second.
    const int before = questions;
    reset->click();
    EXPECT_EQ(questions, before + 1);
    EXPECT_TRUE(reset->isEnabled());
    EXPECT_FALSE(screen_->resetController()->isResetting());
    EXPECT_TRUE(screen_->resetDoneLabel()->isHidden());
  }
}

TEST_F(SettingsScreenTest, ConfirmedResetRefreshesAndStartsAFreshForm) {
  open(testing::demoSession());
  waitForDashboard();
  ClinicPreferencesForm* before = screen_->preferencesForm();
  ASSERT_NE(before, nullptr);
  // Taken before the click, so the check below measures this reset alone.
  const std::int64_t revision = scope_->inventoryRevisionProvider().value();
  answer = true;
  screen_->resetButton()->click();
  // The click returns while the reset is still running, so the busy text is visible before the
  // first wait processes events.
  EXPECT_EQ(screen_->resetButton()->text(), QStringLiteral("Resetting\u2026"));
  waitUntil([&] { return screen_->resetController()->isDone(); });
  // The reset makes the dashboard load again, so isDone() alone is too early for checking the
  // form.
  waitForDashboard();
  EXPECT_FALSE(screen_->resetDoneLabel()->isHidden());
  EXPECT_EQ(screen_->resetDoneLabel()->text(), QStringLiteral("Demo data reset successfully."));
  // Exactly one step: a reset that announced itself twice would give revision + 2.
  EXPECT_EQ(scope_->inventoryRevisionProvider().value(), revision + 1);
  ASSERT_NE(screen_->preferencesForm(), nullptr);
  // A different object name shows that the form was built anew, so values typed before the reset
  // cannot linger in it.
  EXPECT_EQ(screen_->preferencesForm()->objectName(), QStringLiteral("clinic-preferences-true"));
}

TEST_F(SettingsScreenTest, FailedResetKeepsDataAndSaysWhy) {
  auto store = std::make_shared<FlakyStore>();
  open(std::make_shared<BusinessSessionRepository>(std::make_shared<FakeDemoRepository>(), store));
  waitForDashboard();
  // Armed only now, because opening and loading must succeed before the reset can be the thing
  // that fails.
  store->failSaves = true;
  answer = true;
  const std::int64_t revision = scope_->inventoryRevisionProvider().value();
  screen_->resetButton()->click();
  // Waits for the end of the attempt and not for isDone(), since a failed reset is not expected to
  // count as done.
  waitUntil([&] { return !screen_->resetController()->isResetting(); });
  // The shown text is the prefix followed by the error's own text, in which StateError puts "Bad
  // state: " before the message thrown by the store.
  EXPECT_EQ(screen_->resetErrorLabel()->text(),
            kResetFailedPrefix + QStringLiteral("Bad state: Storage is unavailable."));
  EXPECT_FALSE(screen_->resetErrorLabel()->isHidden());
  // Nothing was reset, so whoever watches the revision must not be told to reload.
  EXPECT_EQ(scope_->inventoryRevisionProvider().value(), revision);
  EXPECT_TRUE(screen_->resetButton()->isEnabled());
}

// A file that cannot be parsed must end in a readable sentence and a retry button, without parser
// wording and without a loading sign that stays for good.
TEST_F(SettingsScreenTest, ADamagedDemoFileIsNamedInASentenceAndNothingKeepsLoading) {
  const QString path = temp_.filePath(QStringLiteral("demo-v1.json"));
  QFile damaged(path);
  ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
  // The JSON stops in the middle of the date string, so parsing fails before any field can be
  // used.
  damaged.write(R"({"version": 1, "referenceDate": "2026-11-10T00:00)");
  damaged.close();
  open(std::make_shared<BusinessSessionRepository>(std::make_shared<FakeDemoRepository>(),
                                                   std::make_shared<JsonFileDemoStore>(path)));
  waitForDashboard();
  // Asserted first, as the checks below mean something only if the load really ended in an error.
  ASSERT_EQ(scope_->dashboardProvider().current().state(), AsyncValue<SnapshotPtr>::State::error);
  EXPECT_TRUE(showsText(*screen_, QStringLiteral("The demo data file is damaged and cannot be read.")));
  for (const QLabel* label : screen_->findChildren<QLabel*>()) {
    EXPECT_FALSE(label->text().contains(QStringLiteral("json.exception"))) << "no parser wording on screen";
  }
  EXPECT_EQ(screen_->findChild<QWidget*>(QStringLiteral("settings-loading")), nullptr);
  auto* retry = screen_->findChild<QPushButton*>(QStringLiteral("retry-demo-data"));
  ASSERT_NE(retry, nullptr);
  EXPECT_FALSE(retry->isHidden());
}

TEST_F(SettingsScreenTest, LocalWorkspaceShowsFactsBackupAndPreferences) {
  const QString path = temp_.filePath(QStringLiteral("operational.sqlite"));
  // The database has to exist with its shop before open(), because the repository reads it as soon
  // as the screen loads.
  testing::seedPharmacy(path);
  open(std::make_shared<SqliteBusinessRepository>(path, testing::shopA()),
       ApplicationEnvironment(ApplicationMode::local, QStringLiteral("shop-a"), QStringLiteral("actor-1")));
  EXPECT_TRUE(screen_->isDatabaseForm());
  EXPECT_EQ(screen_->pageId(), QStringLiteral("sqlite-settings"));
  for (const QString& text : {QStringLiteral("Shop: shop-a"), QStringLiteral("Actor: actor-1 (OS-local identity)"),
                              QStringLiteral("Database: ") + path, QStringLiteral("Timezone: Asia/Kathmandu"),
                              QStringLiteral("CARVELO \u00b7 SQLite schema %1").arg(LocalDatabase::kSchemaVersion)}) {
    EXPECT_TRUE(showsText(*screen_, text)) << text.toStdString();
  }
  // Checked before the wait: the facts and the backup panel do not depend on the dashboard having
  // loaded.
  EXPECT_NE(screen_->backupPanel(), nullptr);
  EXPECT_EQ(screen_->resetButton(), nullptr);
  waitForDashboard();
  ASSERT_NE(screen_->preferencesForm(), nullptr)
      << errorText(scope_->dashboardProvider().current().error).toStdString();
  EXPECT_EQ(screen_->databaseRetryButton(), nullptr);
  // Over a database the form keeps its values; only demo mode names a clinic.
  EXPECT_EQ(screen_->preferencesForm()->controller().value(preference_keys::clinic), QString());
}

TEST_F(SettingsScreenTest, UnreadableWorkspaceShowsOnlyTheRetry) {
  // The folder "absent" is not created by the test, and SQLite can create a database file but not
  // the folder around it, so the load fails.
  open(std::make_shared<SqliteBusinessRepository>(temp_.filePath(QStringLiteral("absent/operational.sqlite")),
                                                  testing::shopA()),
       ApplicationEnvironment(ApplicationMode::local, QStringLiteral("shop-a"), QStringLiteral("actor-1")));
  waitForDashboard();
  EXPECT_EQ(screen_->preferencesForm(), nullptr);
  ASSERT_NE(screen_->databaseRetryButton(), nullptr);
  EXPECT_EQ(screen_->databaseRetryButton()->text(), DemoSettingsScreen::kDatabaseRetryText);
  // The backup panel stays even though the workspace cannot be read; only the preferences give way
  // to the retry button.
  EXPECT_NE(screen_->backupPanel(), nullptr);
}

TEST_F(SettingsScreenTest, ThePrivacyCardFollowsTheWorkspaceFactsOnlyWithAConsentStore) {
  const QString path = temp_.filePath(QStringLiteral("replica.sqlite"));
  testing::seedPharmacy(path);
  // Both rounds use the same file and a session with consent given, so the consent store is the
  // one thing that differs.
  for (const bool consentStore : {false, true}) {
    SCOPED_TRACE(consentStore);
    auto session = std::make_shared<testing::FakeWorkspaceAccessSession>();
    session->consentStore = consentStore;
    session->consent = true;
    open(std::make_shared<SqliteBusinessRepository>(path, testing::shopA()),
         ApplicationEnvironment(ApplicationMode::sync, QStringLiteral("shop-a"), QStringLiteral("actor-1")), session);
    // Positions exist only after layout, so the screen is sized, shown and given time for its
    // events before any y value is compared.
    screen_->resize(900, 1600);
    screen_->show();
    testing::settleEvents();
    QWidget* account = screen_->findChild<QWidget*>(QStringLiteral("settings-account"));
    ASSERT_NE(account, nullptr);
    ASSERT_NE(screen_->backupPanel(), nullptr);
    EXPECT_EQ(screen_->privacyPanel() != nullptr, consentStore);
    // Without a store the panel is null, and the checks below would dereference it.
    if (!consentStore) continue;
    // Maps the widget's top left corner into screen coordinates, so widgets with different parents
    // can be compared. A smaller y is higher up: account, privacy, backup.
    const auto top = [this](QWidget* widget) { return widget->mapTo(screen_.get(), QPoint()).y(); };
    EXPECT_TRUE(screen_->privacyPanel()->isVisible());
    EXPECT_LT(top(account), top(screen_->privacyPanel()));
    EXPECT_LT(top(screen_->privacyPanel()), top(screen_->backupPanel()));
    EXPECT_EQ(screen_->privacyPanel()->badge()->text(), "Synchronization on");
    waitForDashboard();
  }
}

}  // namespace settings_screen_test
}  // namespace carvelo
